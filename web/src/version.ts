export const AGENT_VERSION = '0.3.0';
export const PRODUCT_TITLE = 'VelmorDesk Agent';

// The shell's page modules, each fetched on first use so that the build keeps them
// in files of their own.
export const eventModule = () => import('./event');
export const windowModule = () => import('./window');
export const storeModule = () => import('./store');
export const openerModule = () => import('./opener');

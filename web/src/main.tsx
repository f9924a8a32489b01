import { render } from 'preact';
import './styles.css';
import { AgentRoot } from './ui/AgentRoot';

render(<AgentRoot />, document.getElementById('root')!);

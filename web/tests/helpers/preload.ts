// The page loads its native modules with import() on first use. Under a loaded machine the first
// import of a test file can take longer than the few timer rounds a screen test waits for; load
// them once up front so every test sees the same, immediate resolution.
import '../../src/native/event';
import '../../src/native/opener';
import '../../src/native/store';
import '../../src/native/window';
// The page's entry loads the session layer, which hands its reactions to a refused session
// and its logout request down to the upload code and the agent state; so does every test.
import '../../src/session/session';

// The Settings page's parts, composed: the workspace, the quick capture, the running switches
// and the helper, over the one configuration they all show. The page keeps which section shows;
// each part is handed to the section that shows it through its own context.
import { createContext } from 'svelte';
import { ADDRESS_FIELD_ID } from '../../lib/AddressField.svelte';
import { errorText, invoke, listen } from '../../lib/ipc';
import { BehaviorSettings } from './behavior.svelte';
import { CaptureSettings } from './capture.svelte';
import { SettingsConfig } from './config.svelte';
import { HelperSettings } from './helper.svelte';
import { WorkspaceSettings } from './workspace.svelte';

export type Section = 'workspace' | 'capture' | 'behavior';

export const READY_MS = 300;

export const [getWorkspace, setWorkspace] = createContext<WorkspaceSettings>();
export const [getCapture, setCapture] = createContext<CaptureSettings>();
export const [getBehavior, setBehavior] = createContext<BehaviorSettings>();
export const [getHelper, setHelper] = createContext<HelperSettings>();

export function openMain(): void {
  invoke('open_main').catch(() => {});
}

export class Settings {
  section = $state<Section>('workspace');
  version = $state('');
  platform = $state('');
  // Set a moment after the start, so that the first section shows without sliding in.
  ready = $state(false);

  readonly config = new SettingsConfig();
  readonly workspace = new WorkspaceSettings(this.config);
  readonly capture = new CaptureSettings(this.config);
  readonly behavior = new BehaviorSettings(this.config);
  readonly helper = new HelperSettings();

  #stops: (() => void)[] = [];

  // Hands each part to its section; called while the page is being set up.
  provide(): void {
    setWorkspace(this.workspace);
    setCapture(this.capture);
    setBehavior(this.behavior);
    setHelper(this.helper);
  }

  start(): void {
    const { workspace } = this;
    invoke('get_shell_config').then(
      (config) => workspace.takeConfig(config, true),
      (error) => (workspace.errors.workspace = errorText(error)),
    );
    workspace.refreshSession();
    this.helper.start();
    this.behavior.loadLaunchAtLogin();
    invoke('desktop_info').then(
      (info) => {
        this.version = typeof info?.version === 'string' ? info.version : '';
        this.platform = typeof info?.platform === 'string' ? info.platform : '';
      },
      () => {},
    );
    const ready = setTimeout(() => (this.ready = true), READY_MS);
    // A reload or navigation away skips the component's teardown.
    const leave = () => this.capture.endRecording();
    window.addEventListener('pagehide', leave);
    this.#stops.push(
      listen('desktop://config', (config) => {
        if (config) workspace.takeConfig(config, document.activeElement?.id !== ADDRESS_FIELD_ID);
      }),
      listen('desktop://session', () => workspace.refreshSession()),
      () => clearTimeout(ready),
      () => window.removeEventListener('pagehide', leave),
      () => this.helper.stop(),
    );
  }

  stop(): void {
    this.capture.endRecording();
    this.#stops.forEach((stop) => stop());
    this.#stops = [];
  }

  showSection(section: Section): void {
    this.section = section;
    if (section === 'behavior') this.helper.refresh();
  }
}

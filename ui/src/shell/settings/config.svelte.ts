// The configuration the Settings page shows: always the last one a command or
// "desktop://config" delivered; nothing edits it locally.
import type { ShellConfig } from '../../lib/types';

export class SettingsConfig {
  current = $state<ShellConfig | null>(null);
}

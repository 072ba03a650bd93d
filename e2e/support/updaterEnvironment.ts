// A host environment whose updater files (settings, log, installed versions) live in a folder of
// the test's own, so other suites sharing the session's home never see an updater.
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { hostEnvironment, type HostEnvironment } from './hostProcess';

const IDENTIFIER = 'vn.norvanta.edu.classroom';

export interface UpdaterEnvironment extends HostEnvironment {
  /** The test's own folder. */
  folder: string;
  logFile: string;
  /** Where installed versions and the `current` link go. */
  dataFolder: string;
  /** Writes the settings file's updater section (`undefined`: no section at all). */
  writeSettings(updater: unknown): void;
}

export function updaterEnvironment(debugPort: number): UpdaterEnvironment {
  const base = hostEnvironment(debugPort);
  const folder = mkdtempSync(join(tmpdir(), 'norvanta-updater-'));
  const settingsFile = join(folder, 'updater.json');
  mkdirSync(join(folder, 'state'));
  mkdirSync(join(folder, 'data'));
  return {
    ...base,
    env: {
      ...base.env,
      XDG_STATE_HOME: join(folder, 'state'),
      XDG_DATA_HOME: join(folder, 'data'),
      NORVANTA_UPDATER_CONFIG: settingsFile,
    },
    folder,
    logFile: join(folder, 'state', IDENTIFIER, 'logs', 'capnhat.log'),
    dataFolder: join(folder, 'data', IDENTIFIER),
    writeSettings(updater) {
      writeFileSync(settingsFile, JSON.stringify(updater === undefined ? {} : { updater }));
    },
  };
}

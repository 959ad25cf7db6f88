// Records that several command groups share. Request fields marked `?` may be left out or sent as
// null; every response field is always present, null where the type allows it.

/** A system word the install and plugin scripts are chosen by. */
export type TargetOs = "windows" | "macos" | "linux";

/**
 * How to reach a remote instance over SSH. `authMethod` "ssh" selects `sshPrivateKey`; anything
 * else, or nothing, selects `password`. Without `port` the backend connects to 22.
 */
export interface RemoteTessoranConnectionRequest {
  host: string;
  /** 0 to 65535. */
  port?: number | null;
  username: string;
  authMethod?: string | null;
  password?: string | null;
  sshPrivateKey?: string | null;
}

/** A request whose only field says where to work: no `remote` means this machine. */
export interface RemoteOnlyRequest {
  remote?: RemoteTessoranConnectionRequest | null;
}

/** One named text setting of a channel or tool provider. */
export interface SaveChannelSetting {
  key: string;
  value: string;
}

/** A provider id with its settings; the tools save and the channel save both take this shape. */
export interface ProviderSettingsRequest {
  providerId: string;
  settings: SaveChannelSetting[];
  remote?: RemoteTessoranConnectionRequest | null;
}

/** The answer of commands that run an outside script or CLI to its end. */
export interface CommandOutputResponse {
  success: boolean;
  message: string;
  output: string | null;
}

/** The answer of the saves that write the runtime's configuration file. */
export interface SaveProviderConfigResponse {
  configPath: string;
  /** Null when there was no earlier file to copy. */
  backupPath: string | null;
  providerId: string;
}

// Backups of an instance's runtime state: list, create, inspect, restore, delete. Without
// `backupScope` the backups live in the shared folder on this machine.

import { callWithOptionalRequest, callWithRequest } from "./command";
import type { RemoteTessoranConnectionRequest } from "./shared";

/** A part of an instance's state that a backup holds, in the order the backup work takes them. */
export const BACKUP_COMPONENTS = ["config", "skills", "workspace", "sessions", "credentials"] as const;
export type BackupComponent = (typeof BACKUP_COMPONENTS)[number];

/** Where the archive of an inspect or restore lives. */
export type BackupArchiveSource = "local" | "remote";

// ---------------------------------------------------------------------------------------------
// Requests

/** The instance whose backup folder on this machine is meant; a blank id is the shared folder. */
export interface BackupScopeRequest {
  instanceId: string;
}

export interface ListTessoranBackupsRequest {
  remote?: RemoteTessoranConnectionRequest | null;
  backupScope?: BackupScopeRequest | null;
}

export interface CreateTessoranBackupRequest {
  remote?: RemoteTessoranConnectionRequest | null;
  backupScope?: BackupScopeRequest | null;
  /** None, or an empty list, means all five. */
  components?: BackupComponent[] | null;
}

export interface InspectTessoranBackupRequest {
  fileName: string;
  remote?: RemoteTessoranConnectionRequest | null;
  backupScope?: BackupScopeRequest | null;
  archiveSource?: BackupArchiveSource | null;
}

export interface RestoreTessoranBackupRequest {
  fileName: string;
  remote?: RemoteTessoranConnectionRequest | null;
  backupScope?: BackupScopeRequest | null;
  archiveSource?: BackupArchiveSource | null;
  components?: BackupComponent[] | null;
}

export interface DeleteTessoranBackupRequest {
  fileName: string;
  remote?: RemoteTessoranConnectionRequest | null;
  backupScope?: BackupScopeRequest | null;
}

// ---------------------------------------------------------------------------------------------
// Responses

export interface TessoranBackupItem {
  fileName: string;
  filePath: string;
  createdAtMs: number;
  sizeBytes: number;
  availableComponents: BackupComponent[];
}

export interface ListTessoranBackupsResponse {
  backupDir: string;
  backups: TessoranBackupItem[];
}

export interface CreateTessoranBackupResponse {
  backupDir: string;
  backup: TessoranBackupItem;
  message: string;
  localMirrorPath: string | null;
}

export interface InspectTessoranBackupResponse {
  fileName: string;
  availableComponents: BackupComponent[];
}

export interface RestoreTessoranBackupResponse {
  success: boolean;
  restoredFileName: string;
  message: string;
}

export interface DeleteTessoranBackupResponse {
  success: boolean;
  deletedFileName: string;
  message: string;
}

// ---------------------------------------------------------------------------------------------
// Commands

export function createTessoranBackup(
  request?: CreateTessoranBackupRequest | null,
): Promise<CreateTessoranBackupResponse> {
  return callWithOptionalRequest("create_tessoran_backup", request);
}

export function deleteTessoranBackup(request: DeleteTessoranBackupRequest): Promise<DeleteTessoranBackupResponse> {
  return callWithRequest("delete_tessoran_backup", request);
}

export function inspectTessoranBackup(request: InspectTessoranBackupRequest): Promise<InspectTessoranBackupResponse> {
  return callWithRequest("inspect_tessoran_backup", request);
}

export function listTessoranBackups(request?: ListTessoranBackupsRequest | null): Promise<ListTessoranBackupsResponse> {
  return callWithOptionalRequest("list_tessoran_backups", request);
}

export function restoreTessoranBackup(request: RestoreTessoranBackupRequest): Promise<RestoreTessoranBackupResponse> {
  return callWithRequest("restore_tessoran_backup", request);
}

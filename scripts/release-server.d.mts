export interface ReleaseServer {
  readonly port: number;
  readonly origin: string;
  readonly caFile: string;
  readonly requests: Array<{ path: string; accept: string | null }>;
  close(): Promise<void>;
}

export function ensureCertificate(folder: string): { certFile: string; keyFile: string };
export function startReleaseServer(options: { root: string; port?: number; host?: string }): Promise<ReleaseServer>;

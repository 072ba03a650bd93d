// Loads the board wire schema at run time for Node scripts (the vector maker
// and the codec benchmark): protoc compiles the .proto files to a descriptor
// set, and protobuf-es builds its registry from it. The interface itself uses
// the generated modules instead; both go through the same protobuf-es codec.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createFileRegistry, fromBinary } from '@bufbuild/protobuf';
import { FileDescriptorSetSchema } from '@bufbuild/protobuf/wkt';

export const ROOT = resolve(import.meta.dirname, '..');
export const SCHEMA_DIR = join(ROOT, 'proto');
export const SCHEMA_FILES = ['op', 'sync', 'collab'].map((n) => `norvanta/collab/v1/${n}.proto`);

export function loadWireRegistry() {
  const dir = mkdtempSync(join(tmpdir(), 'norvanta-wire-'));
  try {
    const out = join(dir, 'wire.binpb');
    execFileSync('protoc', ['-I', SCHEMA_DIR, '--include_imports', `--descriptor_set_out=${out}`, ...SCHEMA_FILES], {
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    return createFileRegistry(fromBinary(FileDescriptorSetSchema, readFileSync(out)));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export function messageOf(registry, typeName) {
  const desc = registry.getMessage(typeName);
  if (!desc) throw new Error(`no message ${typeName} in the wire schema`);
  return desc;
}

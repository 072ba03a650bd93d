// Applying board ops to one page on the school server: the C++ figure for the same op mix as
// bench/board-apply.mjs (the board model in TypeScript), so the two can be read side by side.
// Builds the benchmark binary in build/ when it is missing.
// Run with: node bench/collab-apply.mjs [build folder]
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '..');
const build = resolve(root, process.argv[2] ?? 'build');
const binary = join(build, 'bin', 'collab-apply-bench');

if (!existsSync(binary)) {
  if (!existsSync(join(build, 'build.ninja'))) {
    execFileSync('cmake', ['-S', root, '-B', build, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo'], { stdio: 'ignore' });
  }
  execFileSync('cmake', ['--build', build, '--target', 'collab-apply-bench'], { stdio: 'ignore' });
}
process.stdout.write(execFileSync(binary, { encoding: 'utf8' }));

import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The built page carries the script-nonce placeholder on every tag Vite writes; whoever serves
// the page replaces it with a fresh nonce per response.
export default defineConfig({
  plugins: [react()],
  html: { cspNonce: '__NORVANTA_SCRIPT_NONCE__' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    sourcemap: false,
    // The desktop host serves the bundle from memory; one larger chunk costs nothing there.
    chunkSizeWarningLimit: 2048,
  },
  // The GPU board's render worker is a module worker (it shares chunks with the page).
  worker: { format: 'es' },
});

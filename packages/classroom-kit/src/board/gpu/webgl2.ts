// The WebGL2 back end of the board renderer: the "gpu" import table of the module over one
// WebGL2 context. Storage buffers carry triangle strips of 12-byte vertices (x, y as floats, an RGBA8 colour);
// draws use premultiplied blending, "multiply" for the highlighter, and a depth test that lets
// each pixel be filled once per draw for translucent meshes. Works on an OffscreenCanvas.

/** What the import table needs from the module: its memory, read at each call (it may grow). */
export interface ModuleMemory {
  buffer(): ArrayBuffer;
}

export interface GpuBackend {
  readonly name: string;
  /** The import object for `WebAssembly.instantiate` (module "gpu"). */
  readonly imports: Record<string, (...args: number[]) => number | void>;
  resize(w: number, h: number): void;
  lost(): boolean;
  dispose(): void;
}

const MESH_VS = `#version 300 es
layout(location = 0) in vec2 p;
layout(location = 1) in vec4 c;
uniform vec4 ma;
uniform vec4 mb;
out vec4 col;
void main() {
  gl_Position = vec4(ma.x * p.x + ma.z * p.y + mb.x, ma.y * p.x + ma.w * p.y + mb.y, mb.w, 1.0);
  float a = c.a * mb.z;
  col = vec4(c.rgb * a, a);
}`;
const MESH_FS = `#version 300 es
precision mediump float;
in vec4 col;
out vec4 o;
void main() { o = col; }`;
const TEX_VS = `#version 300 es
layout(location = 0) in vec4 q;
uniform vec4 ma;
uniform vec4 mb;
out vec2 uv;
void main() {
  gl_Position = vec4(ma.x * q.x + ma.z * q.y + mb.x, ma.y * q.x + ma.w * q.y + mb.y, 0.0, 1.0);
  uv = q.zw;
}`;
const TEX_FS = `#version 300 es
precision mediump float;
uniform sampler2D t;
uniform float alpha;
in vec2 uv;
out vec4 o;
void main() { o = texture(t, uv) * alpha; }`;

interface Program {
  prog: WebGLProgram;
  ma: WebGLUniformLocation | null;
  mb: WebGLUniformLocation | null;
  alpha: WebGLUniformLocation | null;
}

function program(gl: WebGL2RenderingContext, vs: string, fs: string): Program {
  const shader = (type: number, src: string) => {
    const s = gl.createShader(type);
    if (!s) throw new Error('webgl2: shader');
    gl.shaderSource(s, src);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(`webgl2: shader: ${gl.getShaderInfoLog(s) ?? ''}`);
    return s;
  };
  const prog = gl.createProgram();
  if (!prog) throw new Error('webgl2: program');
  gl.attachShader(prog, shader(gl.VERTEX_SHADER, vs));
  gl.attachShader(prog, shader(gl.FRAGMENT_SHADER, fs));
  gl.linkProgram(prog);
  if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) throw new Error(`webgl2: link: ${gl.getProgramInfoLog(prog) ?? ''}`);
  return { prog, ma: gl.getUniformLocation(prog, 'ma'), mb: gl.getUniformLocation(prog, 'mb'), alpha: gl.getUniformLocation(prog, 'alpha') };
}

const MODE_MULTIPLY = 1;
const MODE_FILL_ONCE = 2;

/** A WebGL2 back end on the canvas, or null when the engine offers no WebGL2 context. */
export function webgl2Backend(canvas: OffscreenCanvas | HTMLCanvasElement, msaa: boolean, memory: ModuleMemory): GpuBackend | null {
  const gl = canvas.getContext('webgl2', {
    antialias: msaa,
    alpha: false,
    depth: true,
    stencil: false,
    premultipliedAlpha: true,
    preserveDrawingBuffer: false,
    powerPreference: 'high-performance',
  }) as WebGL2RenderingContext | null;
  if (!gl) return null;
  const mesh = program(gl, MESH_VS, MESH_FS);
  const tex = program(gl, TEX_VS, TEX_FS);
  const samples = Number(gl.getParameter(gl.SAMPLES)) || 0;
  const name = samples > 1 ? `webgl2 msaa${samples}` : 'webgl2';

  const buffers = new Map<number, { buf: WebGLBuffer; vao: WebGLVertexArrayObject; bytes: number }>();
  // Copies between storage buffers (see buf_copy): sources read back, destinations assembled.
  const readBack = new Map<number, Uint8Array>();
  const staged = new Map<number, { data: Uint8Array; lo: number; hi: number }>();
  const flushStaged = (id?: number) => {
    for (const [dst, st] of staged) {
      if (id !== undefined && dst !== id) continue;
      const b = buffers.get(dst);
      if (b && st.hi > st.lo) {
        gl.bindBuffer(gl.ARRAY_BUFFER, b.buf);
        gl.bufferSubData(gl.ARRAY_BUFFER, st.lo, st.data, st.lo, st.hi - st.lo);
      }
      staged.delete(dst);
    }
    if (id === undefined) readBack.clear();
    else readBack.delete(id);
  };
  const textures = new Map<number, { tex: WebGLTexture; w: number }>();
  let nextId = 1;
  let failed = false;
  let lostFlag = false;
  // Lost-context events arrive on the canvas; `isContextLost` answers between them.
  canvas.addEventListener('webglcontextlost', ((e: Event) => {
    e.preventDefault();
    lostFlag = true;
  }) as EventListener);

  const quadBuf = gl.createBuffer();
  const quadVao = gl.createVertexArray();
  gl.bindVertexArray(quadVao);
  gl.bindBuffer(gl.ARRAY_BUFFER, quadBuf);
  gl.bufferData(gl.ARRAY_BUFFER, 16 * 4, gl.DYNAMIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 4, gl.FLOAT, false, 16, 0);
  gl.bindVertexArray(null);
  const quad = new Float32Array(16);

  let heapBuffer: ArrayBuffer | null = null;
  let u8 = new Uint8Array(0);
  let f32 = new Float32Array(0);
  const heap = () => {
    const b = memory.buffer();
    if (b !== heapBuffer) {
      heapBuffer = b;
      u8 = new Uint8Array(b);
      f32 = new Float32Array(b);
    }
  };
  const uniforms = (p: Program, at: number) => {
    heap();
    const i = at >>> 2;
    gl.uniform4f(p.ma, f32[i]!, f32[i + 1]!, f32[i + 2]!, f32[i + 3]!);
    gl.uniform4f(p.mb, f32[i + 4]!, f32[i + 5]!, f32[i + 6]!, f32[i + 7]!);
  };
  let w = 1;
  let h = 1;

  const imports = {
    buf_new(bytes: number): number {
      const buf = gl.createBuffer();
      const vao = gl.createVertexArray();
      if (!buf || !vao) return 0;
      gl.bindVertexArray(vao);
      gl.bindBuffer(gl.ARRAY_BUFFER, buf);
      gl.bufferData(gl.ARRAY_BUFFER, bytes, gl.DYNAMIC_DRAW);
      gl.enableVertexAttribArray(0);
      gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 12, 0);
      gl.enableVertexAttribArray(1);
      gl.vertexAttribPointer(1, 4, gl.UNSIGNED_BYTE, true, 12, 8);
      gl.bindVertexArray(null);
      const id = nextId++;
      buffers.set(id, { buf, vao, bytes });
      return id;
    },
    buf_write(id: number, offset: number, ptr: number, bytes: number): void {
      const b = buffers.get(id);
      if (!b) return;
      if (staged.size || readBack.size) flushStaged();
      heap();
      gl.bindBuffer(gl.ARRAY_BUFFER, b.buf);
      gl.bufferSubData(gl.ARRAY_BUFFER, offset, u8, ptr, bytes);
    },
    buf_copy(src: number, srcOffset: number, dst: number, dstOffset: number, bytes: number): void {
      const a = buffers.get(src);
      const b = buffers.get(dst);
      if (!a || !b || bytes <= 0) return;
      // Compaction copies thousands of small ranges; one GL copy each is slow on some drivers
      // (a flush per call on the software rasteriser), so sources are read back once and the
      // destination is assembled here and uploaded whole before it is used.
      let from = readBack.get(src);
      if (!from) {
        from = new Uint8Array(a.bytes);
        flushStaged(src);
        gl.bindBuffer(gl.COPY_READ_BUFFER, a.buf);
        gl.getBufferSubData(gl.COPY_READ_BUFFER, 0, from);
        readBack.set(src, from);
      }
      let to = staged.get(dst);
      if (!to) {
        to = { data: new Uint8Array(b.bytes), lo: Infinity, hi: 0 };
        staged.set(dst, to);
      }
      to.data.set(from.subarray(srcOffset, srcOffset + bytes), dstOffset);
      to.lo = Math.min(to.lo, dstOffset);
      to.hi = Math.max(to.hi, dstOffset + bytes);
    },
    buf_free(id: number): void {
      const b = buffers.get(id);
      if (!b) return;
      staged.delete(id);
      readBack.delete(id);
      gl.deleteBuffer(b.buf);
      gl.deleteVertexArray(b.vao);
      buffers.delete(id);
    },
    tex_new(tw: number, th: number): number {
      const t = gl.createTexture();
      if (!t) return 0;
      gl.bindTexture(gl.TEXTURE_2D, t);
      gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA8, tw, th);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      const id = nextId++;
      textures.set(id, { tex: t, w: tw });
      return id;
    },
    tex_rows(id: number, y0: number, rows: number, ptr: number): void {
      const t = textures.get(id);
      if (!t) return;
      heap();
      gl.bindTexture(gl.TEXTURE_2D, t.tex);
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, y0, t.w, rows, gl.RGBA, gl.UNSIGNED_BYTE, u8, ptr);
    },
    tex_free(id: number): void {
      const t = textures.get(id);
      if (!t) return;
      gl.deleteTexture(t.tex);
      textures.delete(id);
    },
    begin(fw: number, fh: number, bg: number): number {
      if (lostFlag || gl.isContextLost()) return 0;
      if (staged.size || readBack.size) flushStaged();
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.viewport(0, 0, fw, fh);
      gl.disable(gl.CULL_FACE);
      gl.enable(gl.BLEND);
      gl.depthMask(true);
      gl.clearColor((bg & 255) / 255, ((bg >>> 8) & 255) / 255, ((bg >>> 16) & 255) / 255, 1);
      gl.clearDepth(1);
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      return 1;
    },
    draw(id: number, first: number, count: number, mode: number, u: number): void {
      const b = buffers.get(id);
      if (!b) return;
      gl.useProgram(mesh.prog);
      uniforms(mesh, u);
      if (mode & MODE_MULTIPLY) gl.blendFuncSeparate(gl.DST_COLOR, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
      else gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
      if (mode & MODE_FILL_ONCE) {
        gl.enable(gl.DEPTH_TEST);
        gl.depthFunc(gl.NOTEQUAL);
      } else {
        gl.disable(gl.DEPTH_TEST);
      }
      gl.bindVertexArray(b.vao);
      gl.drawArrays(gl.TRIANGLE_STRIP, first, count);
    },
    draw_tex(id: number, corners: number, u: number): void {
      const t = textures.get(id);
      if (!t) return;
      heap();
      const c = corners >>> 2;
      // Corners TL, TR, BR, BL as a strip TL, TR, BL, BR with their texture coordinates.
      const order = [0, 1, 3, 2];
      const uv = [0, 0, 1, 0, 0, 1, 1, 1];
      for (let k = 0; k < 4; k++) {
        const j = order[k]!;
        quad[4 * k] = f32[c + 2 * j]!;
        quad[4 * k + 1] = f32[c + 2 * j + 1]!;
        quad[4 * k + 2] = uv[2 * k]!;
        quad[4 * k + 3] = uv[2 * k + 1]!;
      }
      gl.useProgram(tex.prog);
      uniforms(tex, u);
      gl.uniform1f(tex.alpha, f32[(u >>> 2) + 6]!);
      gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
      gl.disable(gl.DEPTH_TEST);
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, t.tex);
      gl.bindVertexArray(quadVao);
      gl.bindBuffer(gl.ARRAY_BUFFER, quadBuf);
      gl.bufferSubData(gl.ARRAY_BUFFER, 0, quad);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    },
    end(): void {
      gl.bindVertexArray(null);
      gl.flush();
    },
    ok(): number {
      if (failed || lostFlag || gl.isContextLost()) return 0;
      const e = gl.getError();
      if (e === gl.OUT_OF_MEMORY || e === gl.CONTEXT_LOST_WEBGL) failed = true;
      return failed ? 0 : 1;
    },
  };

  return {
    name,
    imports,
    resize(nw: number, nh: number) {
      w = Math.max(1, Math.floor(nw));
      h = Math.max(1, Math.floor(nh));
      if (canvas.width !== w) canvas.width = w;
      if (canvas.height !== h) canvas.height = h;
    },
    lost: () => lostFlag || gl.isContextLost(),
    dispose() {
      for (const id of [...buffers.keys()]) imports.buf_free(id);
      for (const id of [...textures.keys()]) imports.tex_free(id);
      gl.deleteBuffer(quadBuf);
      gl.deleteVertexArray(quadVao);
      gl.deleteProgram(mesh.prog);
      gl.deleteProgram(tex.prog);
    },
  };
}

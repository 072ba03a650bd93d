/*
 * Decodes and encodes the live-stroke style and frame records field by field through the core's
 * Reader and Writer. readFrame and writeFrame walk the same fields in the same order, and
 * readFrame uses readStyle just as writeFrame uses writeStyle, so any field added or moved must
 * change both sides together.
 */
#include "board_core/frame.h"

namespace norvanta::board_core {

Style readStyle(Reader& r) {
  Style s;
  s.kind = r.u32();
  s.colour = r.str();
  s.size = r.u32();
  s.brush = r.u32();
  return s;
}

void writeStyle(Writer& w, const Style& s) {
  w.u32(s.kind);
  w.str(s.colour);
  w.u32(s.size);
  w.u32(s.brush);
}

CoreFrame readFrame(Reader& r) {
  CoreFrame f;
  f.id = r.str();
  f.page = r.str();
  f.uid = r.str();
  f.style = readStyle(r);
  f.frame = r.u32();
  f.points = r.i32Array();
  f.tMs = r.u32Array();
  f.sentMs = r.f64();
  f.prevTail = r.i32Array();
  f.pressure = r.u32Array();
  f.end = r.boolean();
  return f;
}

void writeFrame(Writer& w, const CoreFrame& f) {
  w.str(f.id);
  w.str(f.page);
  w.str(f.uid);
  writeStyle(w, f.style);
  w.u32(f.frame);
  w.i32Array(f.points);
  w.u32Array(f.tMs);
  w.f64(f.sentMs);
  w.i32Array(f.prevTail);
  w.u32Array(f.pressure);
  w.boolean(f.end);
}

}  // namespace norvanta::board_core

import { ObjectType } from '../wire';

/** The shape menu, in order. */
export const SHAPE_KINDS = [
  'triangle',
  'right_triangle',
  'square',
  'rect',
  'parallelogram',
  'diamond',
  'trapezoid',
  'circle',
  'ellipse',
  'regular_polygon',
  'line',
  'arrow',
  'star',
] as const;
export type ShapeKind = (typeof SHAPE_KINDS)[number];

/** Shapes stored as polygons (their vertices are sent as points). */
export const POLYGONS = [
  'triangle',
  'right_triangle',
  'square',
  'parallelogram',
  'diamond',
  'trapezoid',
  'regular_polygon',
  'star',
] as const satisfies readonly ShapeKind[];
export type PolygonKind = (typeof POLYGONS)[number];

/** Shapes drawn in a square frame whatever the drag. */
export const EVEN_SHAPES: ReadonlySet<ShapeKind> = new Set<ShapeKind>(['square', 'circle', 'regular_polygon']);

export const SHAPE_TYPE: Readonly<Record<ShapeKind, ObjectType>> = {
  triangle: ObjectType.POLYGON,
  right_triangle: ObjectType.POLYGON,
  square: ObjectType.POLYGON,
  rect: ObjectType.RECT,
  parallelogram: ObjectType.POLYGON,
  diamond: ObjectType.POLYGON,
  trapezoid: ObjectType.POLYGON,
  circle: ObjectType.ELLIPSE,
  ellipse: ObjectType.ELLIPSE,
  regular_polygon: ObjectType.POLYGON,
  line: ObjectType.LINE,
  arrow: ObjectType.ARROW,
  star: ObjectType.POLYGON,
};

export const SIDES_MIN = 5;
export const SIDES_MAX = 12;
export const SIDES_DEFAULT = 6;

/** Sides of a regular polygon: rounded and clamped; anything not finite gives the default. */
export function clampSides(n: number): number {
  if (!Number.isFinite(n)) return SIDES_DEFAULT;
  return Math.min(SIDES_MAX, Math.max(SIDES_MIN, Math.round(n)));
}

const SHAPE_TYPES: ReadonlySet<ObjectType> = new Set([
  ObjectType.LINE,
  ObjectType.ARROW,
  ObjectType.RECT,
  ObjectType.ELLIPSE,
  ObjectType.POLYGON,
]);

/** Kinds with a solid / dashed outline style. */
export function isShapeType(type: ObjectType): boolean {
  return SHAPE_TYPES.has(type);
}

const ROTATING: ReadonlySet<ObjectType> = new Set([
  ObjectType.IMAGE,
  ObjectType.RECT,
  ObjectType.ELLIPSE,
  ObjectType.TEXT,
]);

/** Kinds that carry a rotation field (the others are rotated by moving their points). */
export function hasRotation(type: ObjectType): boolean {
  return ROTATING.has(type);
}

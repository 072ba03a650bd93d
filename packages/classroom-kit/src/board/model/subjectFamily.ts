import { SubjectFamily } from '../wire';
import { SUBJECT_FAMILIES, type SubjectFamilyName } from './types';

/** Wire value of a chosen family; null (the class's own subject) is unspecified. */
export function subjectFamilyProto(family: SubjectFamilyName | null): SubjectFamily {
  return family === null ? SubjectFamily.UNSPECIFIED : SubjectFamily[family];
}

/** The family of a wire value; unspecified and unknown values mean the class's own subject. */
export function subjectFamilyOf(wire: number | undefined): SubjectFamilyName | null {
  return SUBJECT_FAMILIES.find((f) => SubjectFamily[f] === wire) ?? null;
}

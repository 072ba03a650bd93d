import { gql, type StoreObject } from '@apollo/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createClassroomCache, keepKnownName } from './cache';

afterEach(() => {
  vi.restoreAllMocks();
});

describe('keepKnownName', () => {
  it.each<[string, string | undefined, string | null, string | undefined, string, string | undefined]>([
    ['a new name is used and remembered', 'Cũ', 'Mới', undefined, 'Mới', 'Mới'],
    ['an empty name keeps the existing one', 'Lê Thu Hà', '', undefined, 'Lê Thu Hà', undefined],
    ['a null name keeps the existing one', 'Lê Thu Hà', null, 'Lê Thu Hà', 'Lê Thu Hà', 'Lê Thu Hà'],
    ['an empty name with no existing value falls back to the remembered one', undefined, '', 'Lê Thu Hà', 'Lê Thu Hà', 'Lê Thu Hà'],
    ['an empty existing value also falls back to the remembered one', '', '', 'Lê Thu Hà', 'Lê Thu Hà', 'Lê Thu Hà'],
    ['nothing known gives the empty string', undefined, '', undefined, '', undefined],
  ])('%s', (_, existing, incoming, remembered, result, rememberedAfter) => {
    const memory = remembered === undefined ? {} : { known: remembered };
    expect(keepKnownName(existing, incoming, memory)).toBe(result);
    expect(memory.known).toBe(rememberedAfter);
  });
});

describe('the classroom cache', () => {
  const PERSON = gql`
    fragment PersonName on RoomPerson {
      id
      fullName
      givenName
    }
  `;
  const person = (fullName: string, givenName: string) => ({
    __typename: 'RoomPerson',
    id: 'p1',
    fullName,
    givenName,
  });

  it('a person built with an empty name keeps the known name, also after the object was replaced whole', () => {
    const cache = createClassroomCache();
    const id = 'RoomPerson:p1';
    const names = () => cache.readFragment<{ fullName: string; givenName: string }>({ id, fragment: PERSON });

    cache.writeFragment({ id, fragment: PERSON, data: person('Nguyễn Minh Anh', 'Minh Anh') });
    cache.writeFragment({ id, fragment: PERSON, data: person('', '') });
    expect(names()).toMatchObject({ fullName: 'Nguyễn Minh Anh', givenName: 'Minh Anh' });

    // An overwrite drops the existing value; the field's remembered name still answers.
    cache.writeFragment({ id, fragment: PERSON, data: person('', ''), overwrite: true });
    expect(names()).toMatchObject({ fullName: 'Nguyễn Minh Anh', givenName: 'Minh Anh' });

    cache.evict({ id });
    cache.writeFragment({ id, fragment: PERSON, data: person('', '') });
    expect(names()).toMatchObject({ fullName: 'Nguyễn Minh Anh', givenName: 'Minh Anh' });

    cache.writeFragment({ id, fragment: PERSON, data: person('Nguyễn Minh Châu', 'Minh Châu') });
    expect(names()).toMatchObject({ fullName: 'Nguyễn Minh Châu', givenName: 'Minh Châu' });

    const other = 'RoomPerson:p2';
    cache.writeFragment({ id: other, fragment: PERSON, data: { ...person('', ''), id: 'p2' } });
    expect(cache.readFragment({ id: other, fragment: PERSON })).toMatchObject({ fullName: '', givenName: '' });
  });

  it.each<[string, StoreObject, string | undefined]>([
    ['School by code', { __typename: 'School', code: 'thcs-an-binh', name: 'x' }, 'School:{"code":"thcs-an-binh"}'],
    ['MyDay by date', { __typename: 'MyDay', date: '2026-12-13', id: 'ignored' }, 'MyDay:{"date":"2026-12-13"}'],
    ['Lesson not normalised', { __typename: 'Lesson', id: 'l1' }, undefined],
    ['Device by id', { __typename: 'Device', id: '0193b6c0-7000-8000', label: 'x' }, 'Device:{"id":"0193b6c0-7000-8000"}'],
    ['other types by id', { __typename: 'ClassSession', id: 's1' }, 'ClassSession:s1'],
  ])('identity: %s', (_, object, identity) => {
    expect(createClassroomCache().identify(object)).toBe(identity);
  });

  it.each([
    ['Board', 'pages'],
    ['BreakoutGroup', 'members'],
    ['GroupActivity', 'unassigned'],
  ])('%s.%s is replaced whole, in the server’s order, without a data-loss warning', (typename, field) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const cache = createClassroomCache();
    const fragment = gql(`fragment ${typename}List on ${typename} { id ${field} { label } }`);
    const id = `${typename}:x`;
    // Items without an id stay inside the list: exactly the case a merging cache would mangle.
    const items = (...labels: string[]) => labels.map((label) => ({ __typename: 'Item', label }));

    cache.writeFragment({ id, fragment, data: { __typename: typename, id: 'x', [field]: items('a', 'b', 'c') } });
    cache.writeFragment({ id, fragment, data: { __typename: typename, id: 'x', [field]: items('c', 'a') } });
    const read = cache.readFragment<Record<string, { label: string }[]>>({ id, fragment });
    expect(read?.[field]?.map((item) => item.label)).toEqual(['c', 'a']);
    expect(warn.mock.calls).toEqual([]);
  });
});

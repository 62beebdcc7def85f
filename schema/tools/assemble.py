#!/usr/bin/env python3
"""Assemble schema/pb_game.proto from message fragments.

Each fragment holds blocks of the form

    // @pos N             (a message at position N among the messages)
    message Name {
      type Field = 1;
    }

or

    // @enum N            (an enumeration at position N among the enumerations)
    enum Name {
      Value = 0;
    }

and ends with a line "// DONE positions: ...". The positions of every message (0..358) and
every enumeration (0..34) must occur exactly once over all fragments. The output holds the
enumerations in position order, then the messages in position order; the descriptor lists
are indexed by those positions.

Usage: assemble.py FRAGMENT... -o schema/pb_game.proto
"""
import argparse
import re
import sys

MESSAGE_COUNT = 359
ENUM_COUNT = 35

BLOCK = re.compile(r'^// @(pos|enum) (\d+)\n((?:message|enum) (\w+) \{\n(?:[^\n]*\n)*?\})$', re.M)
HEADER = 'syntax = "proto3";\npackage pb_game;\noption csharp_namespace = "pb_game";\n'


def read_blocks(paths):
    blocks = {'pos': {}, 'enum': {}}
    errors = []
    for path in paths:
        with open(path, encoding='utf-8') as f:
            text = f.read()
        if not re.search(r'^// DONE positions:', text, re.M):
            errors.append(f'{path}: not finished (no DONE line)')
        markers = len(re.findall(r'^// @(?:pos|enum) \d+$', text, re.M))
        found = list(BLOCK.finditer(text))
        if markers != len(found):
            errors.append(f'{path}: {markers} markers but {len(found)} well-formed blocks')
        for m in found:
            kind, pos, body, name = m.group(1), int(m.group(2)), m.group(3), m.group(4)
            if (kind == 'pos') != body.startswith('message '):
                errors.append(f'{path}: @{kind} {pos} marks {name}, a block of the other kind')
            if pos in blocks[kind]:
                errors.append(f'{path}: {kind} {pos} ({name}) already given by {blocks[kind][pos][0]}')
                continue
            blocks[kind][pos] = (path, name, body)
    return blocks, errors


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('fragments', nargs='+')
    ap.add_argument('-o', '--output', required=True)
    args = ap.parse_args()

    blocks, errors = read_blocks(args.fragments)
    for kind, count in (('pos', MESSAGE_COUNT), ('enum', ENUM_COUNT)):
        have = set(blocks[kind])
        missing = sorted(set(range(count)) - have)
        extra = sorted(have - set(range(count)))
        if missing:
            errors.append(f'{kind}: missing {missing}')
        if extra:
            errors.append(f'{kind}: out of range {extra}')
    names = [b[1] for kind in blocks for b in blocks[kind].values()]
    dup = sorted({n for n in names if names.count(n) > 1})
    if dup:
        errors.append(f'names defined twice: {dup}')
    if errors:
        print('\n'.join(errors), file=sys.stderr)
        return 1

    parts = [HEADER]
    for kind in ('enum', 'pos'):
        for pos in sorted(blocks[kind]):
            parts.append(blocks[kind][pos][2] + '\n')
    with open(args.output, 'w', encoding='utf-8', newline='\n') as f:
        f.write('\n'.join(parts))
    print(f'{args.output}: {len(blocks["pos"])} messages, {len(blocks["enum"])} enumerations')
    return 0


if __name__ == '__main__':
    sys.exit(main())

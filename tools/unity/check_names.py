#!/usr/bin/env python3
"""Names that two sources of one library keep to themselves.

The libraries are compiled in batches of sources, each batch as one file (TERVANE3_UNITY).
Two sources of a batch that each define a function of one name in an anonymous namespace
(or as a static function) then define it twice: with the same parameters the build stops,
with different ones the second silently overloads the first and a call may reach the other
source's function. Sources compiled alone (the list TERVANE3_UNITY_ALONE in
cmake/Tervane3Module.cmake, and those whose first directive is a #define or #undef) are left
out, as the build leaves them out of the batches.

    check_names.py <source root>     lists each such name, exit 1 when there is one
    check_names.py --self-test       shows that a name kept by two sources is found
"""
import collections
import os
import re
import sys
import tempfile

LIBRARY_FOLDERS = ['core', 'dimred', 'app', 'mainwindow', 'plots', 'filters', 'io', 'calc',
                   'windows', 'stats', 'services', 'resources']

FUNCTION = re.compile(r'^(?:(?:static|inline|constexpr)\s+|template\s*<[^>]*>\s*)*'
                      r'[A-Za-z_][\w:<>,\s*&]*?[\s*&]([A-Za-z_]\w*)\s*\(')
TYPE = re.compile(r'^(?:class|struct|enum(?:\s+class)?|union)\s+([A-Za-z_]\w*)\b(?!.*;\s*$)')
CONSTANT = re.compile(r'^(?:static\s+)?(?:inline\s+)?(?:constexpr|const)\s+[\w:<>, ]+?\s+([A-Za-z_]\w*)\s*(?:[=\[{(])')
ALIAS = re.compile(r'^using\s+([A-Za-z_]\w*)\s*=')
NOT_NAMES = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'catch', 'namespace', 'decltype'}


def without_comments_and_texts(text):
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'R"(\w*)\(.*?\)\1"', '""', text, flags=re.S)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    return re.sub(r"'(?:\\.|[^'\\\n])*'", "''", text)


def local_names(text):
    """The names a source defines at the top level of its anonymous namespaces, and its
    static functions at file scope."""
    names = set()
    depth = 0
    anonymous = []  # the depths at which anonymous namespaces opened
    for line in without_comments_and_texts(text).split('\n'):
        stripped = line.strip()
        inside = bool(anonymous) and depth == anonymous[-1] + 1
        if inside or (depth <= 2 and stripped.startswith('static ')):
            for pattern in (FUNCTION, TYPE, CONSTANT, ALIAS) if inside else (FUNCTION,):
                match = pattern.match(stripped)
                if match and match.group(1) not in NOT_NAMES and not (pattern is FUNCTION and stripped.endswith(';')):
                    names.add(match.group(1))
                    break
        opens_anonymous = re.match(r'^\s*namespace\s*\{', line) is not None
        for ch in line:
            if ch == '{':
                if opens_anonymous:
                    anonymous.append(depth)
                    opens_anonymous = False
                depth += 1
            elif ch == '}':
                depth -= 1
                if anonymous and depth == anonymous[-1]:
                    anonymous.pop()
    return names


def compiled_alone(root):
    module = open(os.path.join(root, 'cmake', 'Tervane3Module.cmake'), encoding='utf-8').read()
    listed = re.search(r'set\(TERVANE3_UNITY_ALONE(.*?)\)', module, flags=re.S)
    return set(listed.group(1).split()) if listed else set()


def defines_first(text):
    directive = re.search(r'^[ \t]*#[ \t]*(include|define|undef)', text, flags=re.M)
    return directive is not None and directive.group(1) != 'include'


def shared_names(root):
    alone = compiled_alone(root)
    found = []
    for folder in LIBRARY_FOLDERS:
        directory = os.path.join(root, folder)
        if not os.path.isdir(directory):
            continue
        where = collections.defaultdict(list)
        for name in sorted(os.listdir(directory)):
            if not name.endswith('.cpp') or f'{folder}/{name}' in alone:
                continue
            text = open(os.path.join(directory, name), encoding='utf-8', errors='replace').read()
            if defines_first(text):
                continue
            for local in local_names(text):
                where[local].append(name)
        found += [f'{folder}: {local} in {", ".join(files)}' for local, files in sorted(where.items()) if len(files) > 1]
    return found


def self_test():
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'cmake'))
        with open(os.path.join(root, 'cmake', 'Tervane3Module.cmake'), 'w') as f:
            f.write('set(TERVANE3_UNITY_ALONE\n    io/Alone.cpp)\n')
        os.makedirs(os.path.join(root, 'io'))
        sources = {
            'A.cpp': 'namespace Tervane3 {\nnamespace {\n\nQString label(int row)\n{\n    return {};\n}\n'
                     'constexpr int kRows = 3;\n} // namespace\n}\n',
            'B.cpp': '#include "io/B.h"\nnamespace Tervane3 {\nnamespace {\nQString label(const QString& name, '
                     'int row)\n{\n    return name;\n}\n\nstatic const int kRows[2] = {1, 2};\n}\n}\n',
            'C.cpp': 'static bool label(int)\n{\n    return true;\n}\n// QString kRows(int);\n',
            'Alone.cpp': 'namespace {\nint label(double) { return 0; }\n}\n',
            'Defines.cpp': '#define QT_NO_CAST\n#include "io/D.h"\nnamespace {\nint label(char) { return 0; }\n}\n',
            'Members.cpp': 'namespace Tervane3 {\nint Exporter::label(int row)\n{\n    return row;\n}\n}\n',
        }
        for name, text in sources.items():
            with open(os.path.join(root, 'io', name), 'w') as f:
                f.write(text)
        found = shared_names(root)
    expected = ['io: kRows in A.cpp, B.cpp', 'io: label in A.cpp, B.cpp, C.cpp']
    if found != expected:
        print('expected:\n  ' + '\n  '.join(expected) + '\nfound:\n  ' + '\n  '.join(found))
        return 1
    print('found as expected: ' + '; '.join(found))
    return 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = shared_names(argv[1])
    for line in found:
        print(line)
    if found:
        print(f'{len(found)} name(s) kept by two sources of one library: make them distinct, or compile one '
              'source alone (TERVANE3_UNITY_ALONE).')
        return 1
    print('No two sources of one library keep a name of the same spelling.')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

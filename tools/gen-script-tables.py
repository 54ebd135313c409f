#!/usr/bin/python3
"""Generates src/commands/script_tables.inc: the GBK simplified/traditional character tables and
the phrase and regional variant dictionaries the converter matches before them.

The mappings come from OpenCC's dictionaries (Debian packages opencc and libopencc-data, turned
into text with opencc_dict); the GBK codes come from glibc's iconv, called through ctypes
(Python's own gbk codec is not used: it is not the converter the rest of the toolchain agrees
with).

Character tables (STCharacters, TSCharacters), for each direction, rules in this order:
  1. A dictionary line maps a character to one or more counterparts; the first counterpart is
     taken (simplified 发 -> 發, never 髮; traditional 發 and 髮 both -> 发). When the first
     counterpart is the character itself, the character stays as it is.
  2. A mapping is kept only when both sides are single characters with a GBK double-byte code.
  3. Idempotence: a mapping whose target the same dictionary would change again is dropped, so
     no target of a table is itself changed by that table and converting twice equals
     converting once. (With OpenCC 1.1.x this drops 苎 -> 苧 from simplified->traditional,
     where 苧 -> 薴, and 薴 -> 苧 from traditional->simplified, where 苧 -> 苎.)
  4. The punctuation mappings below are added; full-width letters and digits never change.
The result is checked against the reference examples; a dictionary that disagrees with them
makes the generator fail rather than silently produce different tables.

Phrase dictionaries (STPhrases, TSPhrases and the Taiwan and Hong Kong ones in
PHRASE_DICTIONARIES), each entry mapping a key of one or more characters to its first value:
  5. An entry is kept only when its key and its value are GBK text (ASCII or double-byte
     codes) and the value's GBK form is no longer than the key's, so a conversion never makes
     a text longer. The entries left out are listed in the generated file.
  6. An entry whose value is what its dictionary's default makes of the key (the character
     table of its direction, or the key itself) is stored without the value: the converter
     computes it. Most of STPhrases is such entries, which matter only because they cover
     their characters and so keep a shorter phrase from matching inside them.
  7. Layout, for a longest-prefix search without pointers: the entries are grouped by their
     first character (ASCII byte or double-byte code), then by key length (longest first) and
     value length; a group's records are fixed-size (the key's bytes after its first character,
     then the value's bytes, if stored) and sorted bytewise, so a lookup is a binary search of
     the first characters and then of each group of that character.

Usage: gen-script-tables.py [--output FILE] [--dictionaries DIR]
Exit status: 0 written, 1 failure, 77 opencc_dict or the dictionaries are not installed.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from glibc_iconv import Iconv

SKIP = 77

# Quotation marks and small-form punctuation that the tables convert besides characters.
PUNCTUATION = {
    "simplified_to_traditional": {"‘": "「", "’": "」", "“": "『", "”": "』"},
    "traditional_to_simplified": {
        "「": "‘", "」": "’", "『": "“", "』": "”", "〔": "［", "〕": "］",
        "﹐": "，", "﹑": "、", "﹒": "。", "﹔": "；", "﹕": "：", "﹖": "？", "﹗": "！",
    },
}

# Reference conversions the tables must reproduce, and characters they must leave alone.
EXAMPLES = {
    "simplified_to_traditional": (
        {"龙": "龍", "体": "體", "国": "國", "书": "書", "爱": "愛", "发": "發", "简": "簡",
         "转": "轉", "换": "換", "这": "這"},
        "龍文字繁",
    ),
    "traditional_to_simplified": (
        {"龍": "龙", "體": "体", "國": "国", "書": "书", "愛": "爱", "發": "发", "髮": "发",
         "簡": "简", "轉": "转", "換": "换", "這": "这"},
        "龙文字繁",
    ),
}

DICTIONARY_FILES = {
    "simplified_to_traditional": "STCharacters.ocd2",
    "traditional_to_simplified": "TSCharacters.ocd2",
}

TABLE_NAMES = {
    "simplified_to_traditional": "kSimplifiedToTraditionalPairs",
    "traditional_to_simplified": "kTraditionalToSimplifiedPairs",
}


# OpenCC's phrase and regional variant dictionaries the converter uses, each with the default
# its entries are stored against (rule 6): the character table of a direction, or None for the
# key itself. The C++ names are k<name>, k<name>Firsts, k<name>Groups and k<name>Text.
PHRASE_DICTIONARIES = [
    ("STPhrases", "simplified_to_traditional"),
    ("TSPhrases", "traditional_to_simplified"),
    ("TWPhrases", None),
    ("TWPhrasesRev", None),
    ("TWVariants", None),
    ("TWVariantsRev", None),
    ("TWVariantsRevPhrases", None),
    ("HKVariants", None),
    ("HKVariantsRev", None),
    ("HKVariantsRevPhrases", None),
]

PHRASE_DEFAULT_NAMES = {
    None: "PhraseDefault::kUnchanged",
    "simplified_to_traditional": "PhraseDefault::kToTraditional",
    "traditional_to_simplified": "PhraseDefault::kToSimplified",
}

# Why an entry is left out (rule 5), in the order the generated file lists them.
LEFT_OUT_REASONS = {
    "key": "the key is not GBK text, so no GBK text contains it",
    "value": "the value is not GBK text",
    "longer": "the value is longer in GBK than the key",
}

# Characters of a string literal that need a backslash.
LITERAL_ESCAPES = {"\\": "\\\\", '"': '\\"'}


def gbk_double_byte_codes():
    """Every GBK double-byte code: lead 0x81..0xFE, trail 0x40..0x7E and 0x80..0xFE."""
    for lead in range(0x81, 0xFF):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFF)):
            yield bytes((lead, trail))


def gbk_code_table():
    """Maps each character with a GBK double-byte code (per glibc) to that code as an int."""
    decoder = Iconv("UTF-8", "GBK")
    encoder = Iconv("GBK", "UTF-8")
    codes = {}
    for code in gbk_double_byte_codes():
        utf8 = decoder.convert(code)
        if utf8 is None:
            continue
        character = utf8.decode("utf-8")
        # Keep a character only under the code glibc itself encodes it to.
        if len(character) == 1 and encoder.convert(utf8) == code:
            codes[character] = int.from_bytes(code, "big")
    return codes


def read_dictionary(ocd2_path, work_dir):
    """The dictionary as {character: [counterparts in dictionary order]}."""
    text_path = os.path.join(work_dir, os.path.basename(ocd2_path) + ".txt")
    subprocess.run(["opencc_dict", "-i", ocd2_path, "-o", text_path, "-f", "ocd2",
                    "-t", "text"], check=True, stdout=subprocess.DEVNULL)
    entries = {}
    with open(text_path, encoding="utf-8") as text:
        for line in text:
            line = line.rstrip("\n")
            if not line:
                continue
            key, values = line.split("\t", 1)
            if key in entries:
                raise ValueError(f"{ocd2_path}: {key} listed twice")
            entries[key] = values.split(" ")
    return entries


def build_table(entries, gbk, direction):
    """The mapping {from code: to code} for one direction, after rules 1 to 4."""
    first = {key: values[0] for key, values in entries.items()}
    representable = {key: value for key, value in first.items()
                     if value != key and key in gbk and value in gbk}
    changed_by_dictionary = {key for key, value in first.items() if value != key}
    table = {gbk[key]: gbk[value] for key, value in representable.items()
             if value not in changed_by_dictionary}
    for key, value in PUNCTUATION[direction].items():
        table[gbk[key]] = gbk[value]
    return table


def check_table(table, gbk, direction):
    """Raises ValueError when the table breaks a rule or a reference example."""
    for source, target in table.items():
        if target in table:
            raise ValueError(f"{direction}: target {target:04X} of {source:04X} is changed too")
    full_width = [chr(c) for c in range(ord("０"), ord("９") + 1)]
    full_width += [chr(c) for c in range(ord("Ａ"), ord("Ｚ") + 1)]
    full_width += [chr(c) for c in range(ord("ａ"), ord("ｚ") + 1)]
    for character in full_width:
        if gbk[character] in table:
            raise ValueError(f"{direction}: full-width {character} would change")
    conversions, unchanged = EXAMPLES[direction]
    for source, target in conversions.items():
        if table.get(gbk[source]) != gbk[target]:
            raise ValueError(f"{direction}: {source} does not become {target}")
    for character in unchanged:
        if gbk[character] in table:
            raise ValueError(f"{direction}: {character} would change")


class GbkText:
    """Text to GBK bytes and back through glibc, for keys and values of any length."""

    def __init__(self):
        self._encoder = Iconv("GBK", "UTF-8")
        self._decoder = Iconv("UTF-8", "GBK")

    def encode(self, text):
        """The GBK bytes of `text`, or None when it is not GBK text or does not come back as
        itself (the compiler turns the generated literals into GBK the same way)."""
        data = self._encoder.convert(text.encode("utf-8"))
        if data is None or self.decode(data) != text:
            return None
        return data

    def decode(self, data):
        utf8 = self._decoder.convert(data)
        return None if utf8 is None else utf8.decode("utf-8")


def first_character_size(data):
    """The size of the GBK character `data` starts with: 2 from a lead byte, else 1."""
    return 2 if data[0] >= 0x80 else 1


def character_code(character):
    """An ASCII byte as itself, a double-byte character as lead << 8 | trail."""
    return character[0] if len(character) == 1 else character[0] << 8 | character[1]


def convert_characters(data, table):
    """`data` through a character table {code: code}; None as the table leaves it alone."""
    if table is None:
        return data
    converted = bytearray()
    at = 0
    while at < len(data):
        size = first_character_size(data[at:])
        code = character_code(data[at:at + size])
        if size == 2 and code in table:
            code = table[code]
        converted += data[at:at + size] if size == 1 else code.to_bytes(2, "big")
        at += size
    return bytes(converted)


def build_phrases(entries, gbk_text, table):
    """Rules 5 and 6: ({key bytes: stored value bytes, empty when it is the default},
    {reason: [(key, value)]})."""
    kept = {}
    left_out = {reason: [] for reason in LEFT_OUT_REASONS}
    for key, values in entries.items():
        value = values[0]
        key_bytes = gbk_text.encode(key)
        value_bytes = gbk_text.encode(value)
        if key_bytes is None:
            left_out["key"].append((key, value))
        elif value_bytes is None:
            left_out["value"].append((key, value))
        elif len(value_bytes) > len(key_bytes):
            left_out["longer"].append((key, value))
        elif not value_bytes:
            raise ValueError(f"{key}: empty value")
        else:
            kept[key_bytes] = b"" if value_bytes == convert_characters(key_bytes, table) \
                else value_bytes
    return kept, left_out


def layout_phrases(kept):
    """Rule 7: (firsts [(code, first group)] with a closing entry, groups [(record offset,
    count, tail size, value size)], text bytes, [(group, its records' bytes)])."""
    by_first = {}
    for key, stored in kept.items():
        size = first_character_size(key)
        tail = key[size:]
        by_first.setdefault(key[:size], {}).setdefault((len(tail), len(stored)), []).append(
            tail + stored)
    firsts, groups, pieces = [], [], []
    offset = 0
    for first in sorted(by_first, key=character_code):
        firsts.append((character_code(first), len(groups)))
        for tail_size, value_size in sorted(by_first[first], key=lambda g: (-g[0], g[1])):
            records = sorted(by_first[first][(tail_size, value_size)])
            group = (offset, len(records), tail_size, value_size)
            groups.append(group)
            data = b"".join(records)
            pieces.append((group, data))
            offset += len(data)
    firsts.append((0xFFFF, len(groups)))
    if offset >= 1 << 32 or len(groups) >= 1 << 16 or \
            any(count >= 1 << 16 or tail >= 256 or value >= 256
                for _, count, tail, value in groups):
        raise ValueError("a phrase dictionary outgrows its layout's fields")
    return firsts, groups, b"".join(data for _, data in pieces), pieces


def wrap_cells(cells):
    """Initializer cells as indented lines of at most 100 columns."""
    lines, line = [], ""
    for cell in cells:
        if line and len(line) + 1 + len(cell) > 96:
            lines.append("    " + line)
            line = ""
        line = f"{line} {cell}" if line else cell
    if line:
        lines.append("    " + line)
    return lines


def literal(text):
    return '"' + "".join(LITERAL_ESCAPES.get(c, c) for c in text) + '"'


def render_phrases(name, default, kept, left_out, gbk_text):
    firsts, groups, text, pieces = layout_phrases(kept)
    stored = sum(1 for value in kept.values() if value)
    lines = [f"// {name}: {len(kept)} entries ({len(kept) - stored} with the default value), "
             f"{len(firsts) - 1} first characters,",
             f"// {len(groups)} groups, {len(text)} bytes of records."]
    for reason, entries in left_out.items():
        if entries:
            lines.append(f"// Left out, {LEFT_OUT_REASONS[reason]} ({len(entries)}):")
            line = "//  "
            for key, value in sorted(entries):
                item = f" {key}→{value}"
                if len(line) + len(item) > 60:
                    lines.append(line)
                    line = "//  "
                line += item
            lines.append(line)
    lines.append(f"constexpr PhraseFirst k{name}Firsts[] = {{")
    lines.extend(wrap_cells([f"{{0x{code:04X},{group}}}," for code, group in firsts]))
    lines.append("};")
    lines.append(f"constexpr PhraseGroup k{name}Groups[] = {{")
    lines.extend(wrap_cells([f"{{{offset},{count},{tail},{value}}},"
                             for offset, count, tail, value in groups]))
    lines.append("};")
    # One line per group (long groups wrapped), so a changed entry shows as a small diff.
    lines.append(f"constexpr char k{name}Text[] =")
    for (_, _, tail, value), data in pieces:
        # A one-character key with the default value has an empty record.
        record = tail + value
        if record == 0:
            continue
        per_line = max(1, 48 // record) * record
        for start in range(0, len(data), per_line):
            lines.append("    " + literal(gbk_text.decode(data[start:start + per_line])))
    if not text:
        lines.append('    ""')
    lines[-1] += ";"
    lines.append(f"constexpr PhraseDictionary k{name} = {{")
    lines.append(f"    k{name}Firsts, k{name}Groups,")
    lines.append(f"    {{k{name}Text, sizeof k{name}Text - 1}},")
    lines.append(f"    {PHRASE_DEFAULT_NAMES[default]}}};")
    lines.append("")
    rendered = "\n".join(lines)
    return rendered


def render(tables, phrases):
    lines = [
        "// Generated by tools/gen-script-tables.py from OpenCC's dictionaries and glibc's GBK",
        "// codes; do not edit. First the character tables: pairs of GBK codes (character,",
        "// replacement), sorted. Then the phrase and variant dictionaries (see PhraseDictionary).",
        "",
    ]
    for direction in ("simplified_to_traditional", "traditional_to_simplified"):
        table = tables[direction]
        lines.append(f"// {len(table)} codes change.")
        lines.append(f"constexpr std::uint16_t {TABLE_NAMES[direction]}[] = {{")
        pairs = [f"0x{source:04X},0x{table[source]:04X}," for source in sorted(table)]
        for start in range(0, len(pairs), 6):
            lines.append("    " + " ".join(pairs[start:start + 6]))
        lines.append("};")
        lines.append("")
    lines.extend(phrases)
    return "\n".join(lines)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=os.path.join(root, "src", "commands",
                                                         "script_tables.inc"))
    parser.add_argument("--dictionaries", default="/usr/share/opencc")
    args = parser.parse_args()

    ocd2 = {direction: os.path.join(args.dictionaries, name)
            for direction, name in DICTIONARY_FILES.items()}
    phrase_ocd2 = [os.path.join(args.dictionaries, name + ".ocd2")
                   for name, _ in PHRASE_DICTIONARIES]
    missing = [path for path in list(ocd2.values()) + phrase_ocd2 if not os.path.isfile(path)]
    if shutil.which("opencc_dict") is None or missing:
        print("opencc_dict or the OpenCC dictionaries are not installed "
              "(Debian packages opencc, libopencc-data)", file=sys.stderr)
        return SKIP

    gbk = gbk_code_table()
    tables = {}
    with tempfile.TemporaryDirectory() as work_dir:
        for direction, path in ocd2.items():
            table = build_table(read_dictionary(path, work_dir), gbk, direction)
            check_table(table, gbk, direction)
            tables[direction] = table
        gbk_text = GbkText()
        phrases = []
        for (name, default), path in zip(PHRASE_DICTIONARIES, phrase_ocd2):
            kept, left_out = build_phrases(read_dictionary(path, work_dir), gbk_text,
                                           tables.get(default))
            phrases.append(render_phrases(name, default, kept, left_out, gbk_text))
            print(f"{name}: {len(kept)} entries kept, "
                  + ", ".join(f"{len(entries)} left out ({reason})"
                              for reason, entries in left_out.items()), file=sys.stderr)

    to_traditional = tables["simplified_to_traditional"]
    to_simplified = tables["traditional_to_simplified"]
    round_trip_failures = sum(1 for source, target in to_traditional.items()
                              if to_simplified.get(target, target) != source)
    print(f"simplified->traditional changes {len(to_traditional)} codes, "
          f"traditional->simplified {len(to_simplified)}; "
          f"{round_trip_failures} simplified->traditional->simplified round trips fail",
          file=sys.stderr)

    with open(args.output, "w", encoding="utf-8", newline="\n") as output:
        output.write(render(tables, phrases))
    return 0


if __name__ == "__main__":
    sys.exit(main())

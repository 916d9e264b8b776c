# Compares the program's outputs with the floor's: the same schema, and every table with the same
# values and storage classes row for row; says where they first differ.

import contextlib
import os
import sqlite3
import subprocess
import urllib.parse


# Each row as one text made inside the engine: its rowid, then each value as its storage class
# and its bytes (a text's or a blob's in hex, so that a zero byte inside counts; a number as
# quote() spells it, which reads back as the very same number).
CANONICAL_VALUE = ("typeof(\"{0}\") || ':' || CASE WHEN typeof(\"{0}\") IN ('text', 'blob') "
                   "THEN hex(\"{0}\") ELSE quote(\"{0}\") END")


def canonical_rows(connection, table, names, batch=10000):
    """The rows of `table` in rowid order as canonical texts, a batch at a time."""
    cursor = connection.execute("SELECT quote(rowid) || ',' || %s FROM \"%s\" ORDER BY rowid" % (
        " || ',' || ".join(CANONICAL_VALUE.format(n) for n in names), table))
    while True:
        rows = [row[0] for row in cursor.fetchmany(batch)]
        if not rows:
            return
        yield rows


def shown(canonical_value):
    """One value of a canonical row, as a message shows it."""
    kind, _, data = canonical_value.partition(":")
    if kind in ("text", "blob"):
        data = repr(bytes.fromhex(data)[:60])
    return "%s %s" % (kind, data)


def first_difference(table, names, ours, theirs):
    """Where two canonical rows of `table` part, in words."""
    ours, theirs = ours.split(","), theirs.split(",")
    if ours[0] != theirs[0]:
        return "%s: the program's row has rowid %s where the floor's has %s" % (
            table, ours[0], theirs[0])
    for name, a, b in zip(names, ours[1:], theirs[1:]):
        if a != b:
            return "%s, row %s, column %s: the program stored %s, the floor %s" % (
                table, ours[0], name, shown(a), shown(b))
    raise AssertionError("the rows do not differ")


def table_difference(program, floor, table):
    """None when the two databases hold `table` with the same columns, rowids, values and storage
    classes; else where they first differ. Both are read side by side, a batch of rows at a time,
    so that memory stays flat however large the table."""
    names = [columns(db, table) for db in (program, floor)]
    if names[0] != names[1]:
        return "%s: the program's columns are %s, the floor's %s" % (table, names[0], names[1])
    counts = [db.execute("SELECT count(*) FROM \"%s\"" % table).fetchone()[0]
              for db in (program, floor)]
    if counts[0] != counts[1]:
        return "%s: the program stored %d rows, the floor %d" % (table, counts[0], counts[1])
    for ours, theirs in zip(canonical_rows(program, table, names[0]),
                            canonical_rows(floor, table, names[0])):
        if ours != theirs:
            a, b = next((a, b) for a, b in zip(ours, theirs) if a != b)
            return first_difference(table, names[0], a, b)
    return None


def schema(db):
    return db.execute("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"
                      ).fetchall()


def read_only(path):
    return contextlib.closing(sqlite3.connect("file:%s?mode=ro" % urllib.parse.quote(path),
                                              uri=True))


def output_difference(program_folder, floor_folder, names=("Qarx.sqb", "Lorvex.sqb")):
    """None when the program and the floor made the same files `names`: the same schema, and
    every table (sqlite_sequence too) with the same values and storage classes row for row; else
    what differs first, naming the file and the table."""
    for name in names:
        with read_only(os.path.join(program_folder, name)) as program, \
                read_only(os.path.join(floor_folder, name)) as floor:
            if schema(program) != schema(floor):
                return "%s: the schema differs: %s vs %s" % (name, schema(program), schema(floor))
            for table in [table for kind, table, _, _ in schema(program) if kind == "table"]:
                # The engine's own hash of every value with its storage class settles the common
                # case in seconds; only tables whose hashes differ are walked row by row, to name
                # where.
                if table_hash(program_folder, name, table) == table_hash(floor_folder, name, table):
                    continue
                difference = table_difference(program, floor, table)
                return "%s, table %s" % (name, difference or "its hash differs")
    return None


def table_hash(folder, name, table):
    """The sqlite3 shell's SHA3 of the table's rows in rowid order, each value hashed with its
    storage class (1, '1' and 1.0 hash apart)."""
    query = "SELECT * FROM \"%s\" ORDER BY rowid" % table.replace('"', '""')
    done = subprocess.run(["sqlite3", "-readonly", os.path.join(folder, name),
                           "SELECT hex(sha3_query('%s'))" % query.replace("'", "''")],
                          check=True, capture_output=True, text=True)
    return done.stdout.strip()


def columns(db, table):
    return [row[1] for row in db.execute("SELECT * FROM pragma_table_info(?)", (table,))]

#!/usr/bin/python3
"""Times python3-dbf on the benchmark's table, for comparison with our library.

    /usr/bin/python3 python_dbf_timing.py read   TABLE.DBF      # read every record and memo
    /usr/bin/python3 python_dbf_timing.py append TABLE.DBF N    # append N records with memos

Prints the seconds taken as a single number. The table must be a FoxPro table with the fields
NAME C(20), SUM N(10,2), DAY D, OK L, NOTE M and its .FPT memo file beside it.
"""
import datetime
import sys
import time

import dbf


def read(path):
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    start = time.perf_counter()
    count = 0
    for record in table:
        for field in table.field_names:
            record[field]
        count += 1
    elapsed = time.perf_counter() - start
    table.close()
    return elapsed, count


def append(path, n):
    table = dbf.Table(path)
    table.open(dbf.READ_WRITE)
    start = time.perf_counter()
    day = datetime.date(2026, 12, 14)
    for i in range(n):
        table.append(('Запись %d' % i, i * 0.25, day, i % 2 == 0, 'Памятка к записи %d: ' % i + 'текст ' * 12))
    table.close()
    return time.perf_counter() - start, n


if __name__ == '__main__':
    if sys.argv[1] == 'read':
        seconds, _ = read(sys.argv[2])
    else:
        seconds, _ = append(sys.argv[2], int(sys.argv[3]))
    print('%.6f' % seconds)

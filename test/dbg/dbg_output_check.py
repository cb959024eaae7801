# Reads the files of the dbg processes output with python's own json and csv modules. Usage:
#   dbg_output_check.py json FILE     prints the document's values as "PATH=VALUE" lines, paths
#                                     joined by "/", array positions as numbers
#   dbg_output_check.py csv FILE      prints "header ..." and, per row, "row NAME ok" when its
#   dbg_output_check.py csv-all FILE  averages and executions per second are the totals divided
#                                     by the rule, else "row NAME bad FIELD"
import csv
import json
import sys


def flat(value, prefix, out):
    if isinstance(value, dict):
        for key, sub in value.items():
            flat(sub, prefix + key + '/', out)
    elif isinstance(value, list):
        for index, sub in enumerate(value):
            flat(sub, prefix + str(index) + '/', out)
    else:
        out.append('%s=%s' % (prefix[:-1], value))
    return out


def average(total, executions):
    return total // executions if executions else 0


def per_second(executions, interval):
    return executions if interval < 1000 else (executions * 1000 + 500) // interval


def check_rows(rows, all_processes):
    header = rows[0]
    print('header ' + ', '.join(header))
    for row in rows[1:]:
        f = dict(zip(header, row))
        n = lambda key: int(f[key])
        checks = []
        if all_processes:
            checks = [('lat_avg', average(n('lat_tot'), n('exec_tot'))), ('rt_avg', average(n('rt_tot'), n('exec_tot'))),
                      ('exec_sec', per_second(n('exec_tot'), n('interval')))]
        else:
            for g in 'PC':
                checks += [(g + '_lat_avg', average(n(g + '_lat_tot'), n(g + '_exec'))),
                           (g + '_rt_avg', average(n(g + '_rt_tot'), n(g + '_exec')))]
        bad = [key for key, want in checks if n(key) != want]
        name = f['name'] + ('/' + f['identifier'] if all_processes else '')
        print('row %s %s' % (name, 'bad ' + ' '.join(bad) if bad else 'ok'))


mode, path = sys.argv[1], sys.argv[2]
if mode == 'json':
    with open(path, encoding='utf-8') as f:
        print('\n'.join(flat(json.load(f), '', [])))
else:
    with open(path, encoding='utf-8', newline='') as f:
        check_rows(list(csv.reader(f, skipinitialspace=True)), mode == 'csv-all')

#!/usr/bin/env python3
"""Runs one Windows program under Wine with simulated displays.

Clones the template prefix as wine-run does (the system folder hard-linked,
everything else copied), starts one simulated display per --display on a pty
linked as its COM port, tells the program the control ports in ZEL_SIM
("com:port,com:port"), runs it with its output in a file, and stops
everything afterwards. Every wait is bounded.

  run_with_sim.py --template T --display [kind:]3:40[:Name] [--hid kind:id:pid:cells[:Name]] [--focus] -- prog.exe args

Display kinds: tavrin (the default), hexaran, selvane, quadel. HID displays (kinds
hexaran, quadel) sit behind one loopback socket whose port goes in ZEL_SIM_HID; their
control ports are in ZEL_SIM under their id.
The display library stand-in's simulator (--focus) goes in ZEL_SIM as "0:port".
With --xvfb the program runs on a private X server with Wine's X11 driver
(windows are drawn, so they can be captured); when no X server can be
started the run ends with 77, which CTest counts as skipped.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import focus_sim  # noqa: E402
import hexaran_sim  # noqa: E402
import hid_sim  # noqa: E402
import quadel_sim  # noqa: E402
import selvane_sim  # noqa: E402
import sim_base  # noqa: E402
import tavrin_sim  # noqa: E402

SERIAL_KINDS = {'tavrin': tavrin_sim.Display, 'hexaran': hexaran_sim.HexaranSerial, 'selvane': selvane_sim.Selvane,
                'quadel': quadel_sim.QuadelSerial}
HID_KINDS = {'hexaran': hexaran_sim.HexaranHid, 'quadel': quadel_sim.QuadelHid}


def serial_display(prefix, described):
    parts = described.split(':')
    kind = 'tavrin' if parts[0].isdigit() else parts.pop(0)
    name = ':'.join(parts[2:])
    return SERIAL_KINDS[kind](prefix, int(parts[0]), int(parts[1]), name)


def hid_display(described):
    kind, device_id, product, cells = described.split(':')[:4]
    name = ':'.join(described.split(':')[4:])
    d = HID_KINDS[kind](int(device_id), int(product, 16), int(cells), name)
    d.com = int(device_id)
    return d


def clone_prefix(template, runs, name):
    os.makedirs(runs, exist_ok=True)
    prefix = tempfile.mkdtemp(prefix=name + '.', dir=runs)
    os.makedirs(os.path.join(prefix, 'drive_c'))
    for entry in os.listdir(template):
        if entry == 'drive_c':
            continue
        src = os.path.join(template, entry)
        subprocess.run(['cp', '-a', src, prefix], check=True)
    for entry in os.listdir(os.path.join(template, 'drive_c')):
        src = os.path.join(template, 'drive_c', entry)
        flags = '-al' if entry == 'windows' else '-a'
        subprocess.run(['cp', flags, src, os.path.join(prefix, 'drive_c')], check=True)
    return prefix


def wine_env(prefix):
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEDEBUG=env.get('WINEDEBUG', '-all'), LANG='C.UTF-8', LC_ALL='C.UTF-8',
               ZEL_TEST_PREFIX=prefix)
    # Test programs find the product's libraries (Zel32.dll) on the search path.
    product = env.setdefault('ZEL_PRODUCT', os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                                         'build', 'win', 'product'))
    env['WINEPATH'] = 'Z:' + os.path.abspath(product).replace('/', '\\')
    env.setdefault('WINEDLLOVERRIDES', 'winealsa.drv,winepulse.drv,wineoss.drv,mscoree,mshtml=d')
    return env


SKIPPED = 77
# Wine's notice when an exception reached the top of a thread with no handler. The exit code of such a
# process is not reliable (a thread that dies of a stack overflow can leave it 0), so the notice decides.
CRASH_NOTICE = 'wine: Unhandled '


def start_xvfb():
    """A private X server on a display it picks itself; (process, display) or None."""
    read_end, write_end = os.pipe()
    try:
        xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1280x1024x24', '-nolisten',
                                 'tcp'], pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError:
        os.close(read_end)
        os.close(write_end)
        return None
    os.close(write_end)
    import select
    number = b''
    while True:
        ready, _, _ = select.select([read_end], [], [], 10)
        chunk = os.read(read_end, 16) if ready else b''
        if not chunk:
            break
        number += chunk
        if number.endswith(b'\n'):
            break
    os.close(read_end)
    if not number.strip().isdigit():
        xvfb.kill()
        xvfb.wait()
        return None
    return xvfb, ':' + number.strip().decode()


def use_x11_driver(prefix):
    """The template's null graphics driver becomes Wine's X11 driver in this prefix only."""
    path = os.path.join(prefix, 'user.reg')
    with open(path, encoding='utf-8', errors='surrogateescape') as f:
        text = f.read()
    with open(path, 'w', encoding='utf-8', errors='surrogateescape') as f:
        f.write(text.replace('"Graphics"="null"', '"Graphics"="x11"'))


def stop_wine(env):
    for args in (['wineserver', '-k'], ['wineserver', '-w']):
        subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--template', default=os.environ.get('ZEL_WINE_TEMPLATE'))
    ap.add_argument('--display', action='append', default=[], help='[kind:]com:cells[:name]')
    ap.add_argument('--hid', action='append', default=[], help='kind:id:pid:cells[:name]')
    ap.add_argument('--focus', action='store_true', help='the display library stand-in\'s simulator')
    ap.add_argument('--xvfb', action='store_true', help='a private X server and Wine\'s X11 driver')
    ap.add_argument('--timeout', type=int, default=int(os.environ.get('ZEL_WINE_TIMEOUT', '240')))
    ap.add_argument('program', nargs=argparse.REMAINDER)
    a = ap.parse_args()
    program = [p for p in a.program if p != '--']
    if not a.template or not os.path.isdir(os.path.join(a.template, 'drive_c')):
        print('run_with_sim: no Wine template prefix (run scripts/setup.sh)', file=sys.stderr)
        return 125
    runs = os.environ.get('ZEL_WINE_RUNS', os.path.join(os.path.dirname(os.path.abspath(a.template)), 'wine-runs'))
    name = os.path.splitext(os.path.basename(program[0]))[0]
    prefix = clone_prefix(a.template, runs, name)
    env = wine_env(prefix)
    displays, servers, hid, xvfb = [], [], None, None
    rc = 1
    if a.xvfb:
        started = start_xvfb()
        if not started:
            print('run_with_sim: no X server could be started: skipped', file=sys.stderr)
            shutil.rmtree(prefix, ignore_errors=True)
            return SKIPPED
        xvfb, env['DISPLAY'] = started
        use_x11_driver(prefix)
    try:
        for described in a.display:
            displays.append(serial_display(prefix, described))
        if a.hid:
            hid = hid_sim.HidServer()
            env['ZEL_SIM_HID'] = str(hid.port)
            for described in a.hid:
                d = hid_display(described)
                hid.add(d)
                displays.append(d)
        servers = [sim_base.ControlServer(d) for d in displays]
        sims = ['%d:%d' % (d.com, s.port) for d, s in zip(displays, servers)]
        if a.focus:
            servers.append(focus_sim.FocusSim())
            sims.append('0:%d' % servers[-1].port)
        env['ZEL_SIM'] = ','.join(sims)
        quiet = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                     timeout=30)
        subprocess.run(['wineserver', '-p5'], **quiet)
        # The prefix's services start with a program that does nothing and
        # keep its discarded output: a crash notice in the log is then the
        # program's own, not one of Wine's services'.
        subprocess.run(['wine', 'cmd.exe', '/c', 'exit'], **quiet)
        log = os.path.join(prefix, 'run.log')
        with open(log, 'wb') as out:
            try:
                rc = subprocess.run(['wine'] + program, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, timeout=a.timeout).returncode
            except subprocess.TimeoutExpired:
                rc = 124
        output = open(log, encoding='utf-8', errors='replace').read()
        sys.stdout.write(output)
        if rc == 124:
            print('run_with_sim: timed out after %ds' % a.timeout, file=sys.stderr)
        elif CRASH_NOTICE in output:
            print('run_with_sim: the program crashed (exit code %d)' % rc, file=sys.stderr)
            if rc in (0, SKIPPED):
                rc = 1
    finally:
        try:
            stop_wine(env)
        except subprocess.TimeoutExpired:
            pass
        # The pty masters stay open until the wineserver has gone.
        for s in servers:
            s.close()
        if hid:
            hid.close()
        for d in displays:
            d.unplug()
        if xvfb:
            xvfb.kill()
            xvfb.wait()
        if os.environ.get('ZEL_WINE_KEEP') != '1':
            shutil.rmtree(prefix, ignore_errors=True)
    return rc


if __name__ == '__main__':
    sys.exit(main())

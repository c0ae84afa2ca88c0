#!/usr/bin/env python3
"""The README's demo: the server under Wine (headless) with the tavrin driver
finds a simulated display on COM3; a demo client writes a line of braille and
prints the keys that the display then presses. The display shows every frame
it receives in the terminal as Unicode braille.

  demo.py <windows build folder> <template prefix> <demo prefix>

The demo client installs the product (the build's installed copy) itself.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_with_sim  # noqa: E402
import tavrin_sim  # noqa: E402


def main():
    build, template, prefix = sys.argv[1:4]
    os.environ['ZEL_PRODUCT'] = os.path.join(build, 'product')
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    made = run_with_sim.clone_prefix(template, os.path.dirname(prefix), 'demo')
    os.rename(made, prefix)
    env = run_with_sim.wine_env(prefix)


    display = tavrin_sim.Display(prefix, 3, 40, 'Demo Display 40',
                                 echo=lambda text: print('display COM3 |%s|' % text, flush=True))
    control = tavrin_sim.ControlServer(display)
    env['ZEL_SIM'] = '3:%d' % control.port
    print('Simulated 40-cell display on COM3 (pty %s)' % os.readlink(display.line.link_path()), flush=True)
    rc = 1
    try:
        subprocess.run(['wineserver', '-p5'], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        log = os.path.join(prefix, 'demo.log')
        with open(log, 'wb') as out:
            try:
                rc = subprocess.run(['wine', os.path.join(build, 'tests', 'bin', 'braille_demo.exe')], env=env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                    timeout=120).returncode
            except subprocess.TimeoutExpired:
                print('demo: the client timed out', flush=True)
        for line in open(log, encoding='utf-8', errors='replace'):
            if line.startswith('demo client:'):
                print(line.rstrip(), flush=True)
    finally:
        try:
            run_with_sim.stop_wine(env)
        except subprocess.TimeoutExpired:
            pass
        control.close()
        display.unplug()
    return rc


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/python3
# deckstudio --open as a user runs it, with an xdg-open of the test's own on PATH: it gets the printed
# address as its one argument and the signals unblocked, it is reaped (no zombie for the server's life),
# and when it fails or is missing standard error says so while the server goes on serving.
# Usage: open_test.py <bin directory>
import os, select, shutil, subprocess, sys, tempfile, time, urllib.request

from studio_process import WAIT, fail, start_studio, wait_for

bin_dir = sys.argv[1]


def children(pid):
    found = []
    for task in os.listdir('/proc/%d/task' % pid):
        try:
            with open('/proc/%d/task/%s/children' % (pid, task)) as f:
                found += f.read().split()
        except FileNotFoundError:
            pass  # a thread that has ended meanwhile (the reaper, its work done)
    return found


def stderr_line(process, text):
    """Reads the process's standard error until a line holds text; gives that line."""
    end = time.monotonic() + WAIT
    buffer = b''
    while time.monotonic() < end:
        ready, _, _ = select.select([process.stderr], [], [], 0.1)
        if ready:
            chunk = os.read(process.stderr.fileno(), 4096)
            if not chunk:
                break
            buffer += chunk
            for line in buffer.decode(errors='replace').splitlines():
                if text in line:
                    return line
    fail('no %r on standard error: %r' % (text, buffer))


# (what the fake xdg-open exits with, or None for no xdg-open at all; the line expected on stderr)
cases = [(0, None), (4, 'xdg-open failed (exit status 4); open the address yourself'),
         (None, 'cannot run xdg-open')]
for code, expected in cases:
    top = tempfile.mkdtemp(prefix='glyphdeck-studio-open-')
    studio = None
    try:
        work = os.path.join(top, 'work')
        fake = os.path.join(top, 'bin')
        os.mkdir(work)
        os.mkdir(fake)
        if code is not None:
            with open(os.path.join(fake, 'xdg-open'), 'w') as f:
                # Its own signal mask, as it was given (a shell's would change while it forks).
                f.write('#!/usr/bin/python3 -I\n'
                        'import os, sys\n'
                        'mask = [l for l in open("/proc/self/status") if l.startswith("SigBlk")][0]\n'
                        'open("%s/mask", "w").write(mask)\n'
                        'open("%s/url.tmp", "w").write("%%d|%%s" %% (len(sys.argv) - 1, sys.argv[1]))\n'
                        'os.rename("%s/url.tmp", "%s/url")\n'
                        'sys.exit(%d)\n' % (top, top, top, top, code))
            os.chmod(os.path.join(fake, 'xdg-open'), 0o755)
        env = dict(os.environ, GLYPHDECK_DEVICE=os.path.join(top, 'keyboard.state'),
                   PATH=fake + ('' if code is None else ':/usr/bin:/bin'))
        env.pop('GLYPHDECK_TRACE', None)
        studio, url, base, token = start_studio(bin_dir, ['--open', work], env, stderr=subprocess.PIPE)
        if code is not None:
            wait_for('xdg-open to run', lambda: os.path.exists(os.path.join(top, 'url')))
            with open(os.path.join(top, 'url')) as f:
                if f.read() != '1|' + url:
                    fail('xdg-open was not given the address as its one argument')
            with open(os.path.join(top, 'mask')) as f:
                mask = f.read()
            if mask.split() != ['SigBlk:', '0000000000000000']:
                fail('xdg-open runs with signals blocked: ' + mask)
            wait_for('xdg-open to be reaped', lambda: children(studio.pid) == [])
        if expected is not None:
            stderr_line(studio, expected)
        # Still serving.
        request = urllib.request.Request(base + '/api/files', headers={'Authorization': 'Bearer ' + token})
        if urllib.request.urlopen(request, timeout=WAIT).status != 200:
            fail('the studio does not answer after --open')
        studio.terminate()
        studio.wait(timeout=WAIT)
        studio = None
    finally:
        if studio is not None:
            studio.kill()
            studio.wait()
        shutil.rmtree(top, ignore_errors=True)
print('open test: passed')

# Shared by the studio's process tests (browser_test.py, signal_test.py, open_test.py): failing with a
# message, waiting for an event with a bound, and starting deckstudio as a user does and reading the
# address it prints.
import os, subprocess, sys, time

WAIT = 60  # seconds: only turns a hang into a failure


def fail(message):
    print('FAIL: ' + message)
    sys.exit(1)


def wait_for(what, condition):
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.01)
    fail('waited in vain for ' + what)


def start_studio(bin_dir, args, env, stderr=subprocess.DEVNULL):
    """deckstudio with `args`: the process and the address it prints (its second line), which must carry
    the token; and that address split into the server's base and the token."""
    studio = subprocess.Popen([os.path.join(bin_dir, 'deckstudio')] + args, env=env, stdout=subprocess.PIPE,
                              stderr=stderr, text=True)
    studio.stdout.readline()
    url = studio.stdout.readline().strip()
    if '/#token=' not in url:
        fail('no address with a token printed: %r' % url)
    base, token = url.split('/#token=')
    return studio, url, base, token

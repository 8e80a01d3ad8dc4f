#!/usr/bin/python3
# deckstudio as a user runs it, ended by a signal in the middle of a send with pages following the
# keyboard (events streams open): the send's string file is a FIFO the test feeds, so the send is held
# there (no race); after SIGTERM (or SIGINT) the process ends as killed by it, says the keyboard's memory
# is saved, the state file holds what was sent, and the streams end.
# Usage: signal_test.py <bin directory> <source directory>
import http.client, json, os, shutil, signal, subprocess, sys, tempfile, threading, time, urllib.request

from studio_process import WAIT, fail, start_studio, wait_for

bin_dir, source = sys.argv[1:3]


for signal_number in (signal.SIGTERM, signal.SIGINT):
    top = tempfile.mkdtemp(prefix='glyphdeck-studio-signal-')
    studio = None
    try:
        work = os.path.join(top, 'work')
        os.mkdir(work)
        shutil.copy(os.path.join(source, 'data', 'deckedit.def'), work)
        os.mkfifo(os.path.join(work, 'PHELD.STR'))
        state = os.path.join(top, 'keyboard.state')
        env = dict(os.environ, GLYPHDECK_DEVICE=state)
        env.pop('GLYPHDECK_TRACE', None)
        studio, url, base, token = start_studio(bin_dir, [work], env, stderr=subprocess.PIPE)

        # Pages following the keyboard: each stream read up to its first event and then held open.
        streams = []
        for _ in range(3):
            connection = http.client.HTTPConnection(base[len('http://'):], timeout=WAIT)
            connection.request('GET', '/api/events', headers={'Authorization': 'Bearer ' + token})
            reply = connection.getresponse()
            if reply.status != 200:
                fail('an events stream was refused: %d' % reply.status)
            line = reply.readline()
            while b'event: keyboard' not in line:
                if not line:
                    fail('an events stream ended before its first event')
                line = reply.readline()
            streams.append((connection, reply))

        def send():
            request = urllib.request.Request(base + '/api/send', data=json.dumps({'name': 'HELD'}).encode(),
                                             headers={'Authorization': 'Bearer ' + token})
            try:
                urllib.request.urlopen(request, timeout=WAIT).read()
            except Exception:
                pass  # the server ends before it answers
        sender = threading.Thread(target=send)
        sender.start()
        # The loader opens the FIFO; one record goes in, the writer stays open: the send waits there.
        fifo = open(os.path.join(work, 'PHELD.STR'), 'wb', buffering=0)
        fifo.write(b'0 0 RX1\r\n0 30 held\r\n')

        def state_text():
            try:
                with open(state, 'rb') as f:
                    return f.read()
            except OSError:
                return b''
        # The string is in the state file once the loader waits for its next line (the hand-over
        # before a blocking read); the lock names the studio as the keyboard's holder meanwhile.
        wait_for('the first string in the state file', lambda: b'\nstring 0 30 ' in state_text())
        if b'deckstudio' not in open(state + '.lock', 'rb').read():
            fail('the lock does not name deckstudio')
        studio.send_signal(signal_number)
        studio.wait(timeout=WAIT)
        fifo.close()
        sender.join(timeout=WAIT)
        if studio.returncode != -signal_number:
            fail('deckstudio ended with %s after %s' % (studio.returncode, signal.Signals(signal_number).name))
        err = studio.stderr.read()
        name = signal.Signals(signal_number).name
        if "deckstudio: ended by %s; the keyboard's memory is saved" % name not in err:
            fail('no note on standard error: %r' % err)
        for connection, reply in streams:
            try:
                reply.read()  # to the stream's end: the server closed it
            except http.client.IncompleteRead:
                pass  # the process ended before the stream's last chunk
            connection.close()
        shown = subprocess.run([os.path.join(bin_dir, 'deckemu'), 'show', '--json', '--level=0', '--key=30'], env=env,
                               stdout=subprocess.PIPE, text=True, check=True).stdout
        if '"key": 30' not in shown and '"key":30' not in shown:
            fail('key 30 is not in the saved memory: ' + shown)
        studio = None
    finally:
        if studio is not None:
            studio.kill()
            studio.wait()
        shutil.rmtree(top, ignore_errors=True)
print('signal test: passed')

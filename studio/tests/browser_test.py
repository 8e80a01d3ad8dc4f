#!/usr/bin/python3
# The studio's page in a real browser: headless Chromium driven through WebDriver (Debian's chromium,
# chromium-driver, python3-selenium). Loads the page, clicks a key, types a string with a key code,
# draws pixels, undoes and redoes, drops a PNG on another key, saves and sends; then checks the files
# byte for byte against the editor's file layout (the image's record against deckpict's import of the
# same PNG), a BDF font made into a character set against deckpict font, and the keyboard's memory and
# the trace against DECKLOAD run on the saved files. On the way, as a user meets them: the live view
# refused while all its streams are taken, keys reached and edited with the keyboard alone, and the
# page's messages for a string over the limit, a file of another board type, a file that is no image,
# and the keyboard held by another program; then the page in a window 1024 pixels wide. Screenshots of
# the page are kept in the build tree.
# Usage: browser_test.py <bin directory> <source directory> <screenshot path>
import base64, fcntl, http.client, os, shutil, struct, subprocess, sys, tempfile, zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

from studio_process import WAIT, fail, start_studio

bin_dir, source, screenshot = sys.argv[1:4]


def png(width, height, rows):
    """A greyscale PNG of the rows (0 black, 255 white), made here so the test needs no image tool."""
    raw = b''.join(b'\x00' + bytes(r) for r in rows)
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 0, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


# The keys whose name another key's box covers.
COVERED = '''
    return [...document.querySelectorAll('.key')].filter((d) => {
      const r = d.querySelector('span').getBoundingClientRect();
      return !d.contains(document.elementFromPoint(r.left + 2, r.top + r.height / 2));
    }).map((d) => d.dataset.key);'''

top = tempfile.mkdtemp(prefix='glyphdeck-browser-')
studio = driver = None
try:
    work = os.path.join(top, 'work')
    os.mkdir(work)
    shutil.copy(os.path.join(source, 'data', 'deckedit.def'), work)
    image = os.path.join(top, 'half.png')
    with open(image, 'wb') as f:  # 8 x 12, the left half dark
        f.write(png(8, 12, [[0 if x < 4 else 255 for x in range(8)] for _ in range(12)]))
    env = dict(os.environ, GLYPHDECK_DEVICE=os.path.join(top, 'keyboard.state'),
               GLYPHDECK_TRACE=os.path.join(top, 'studio.trace'), GLYPHDECK_PC_LAYOUT='gr')
    studio, url, base, token = start_studio(bin_dir, [work], env)

    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for flag in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--window-size=1500,1000',
                 '--user-data-dir=' + os.path.join(top, 'profile')):
        options.add_argument(flag)
    if os.geteuid() == 0:  # Chromium's sandbox refuses to run as root
        options.add_argument('--no-sandbox')
    driver = webdriver.Chrome(service=Service(executable_path='/usr/bin/chromedriver'), options=options)
    wait = WebDriverWait(driver, WAIT)

    def message():
        return driver.find_element(By.ID, 'message').text

    # Every events stream taken by a script: the page says why it is not live; once they are given
    # back, Reconnect makes it live.
    streams = []
    while True:
        connection = http.client.HTTPConnection(base[len('http://'):], timeout=WAIT)
        connection.request('GET', '/api/events', headers={'Authorization': 'Bearer ' + token})
        reply = connection.getresponse()
        if reply.status == 503:
            connection.close()
            break
        line = reply.readline()
        while b'event: keyboard' not in line:
            if not line or len(streams) > 64:
                fail('the events streams are not bounded')
            line = reply.readline()
        streams.append(connection)
    driver.get(url)
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, '.key[data-key="30"]'))
    wait.until(lambda d: message().startswith('Live view off: ') and 'close one' in message())
    if not driver.find_element(By.ID, 'live-off').is_displayed():
        fail('no Reconnect offered')
    for connection in streams:
        connection.close()

    def reconnected(d):
        if d.find_element(By.ID, 'live-off').is_displayed():
            d.find_element(By.ID, 'reconnect').click()  # again until a stream is free
        return d.find_element(By.TAG_NAME, 'body').get_attribute('data-updates')
    wait.until(reconnected)

    # The page starts on the PC's layout (GLYPHDECK_PC_LAYOUT) and names the keys in it, every name in
    # sight (no key's box covers a neighbour's name: the rows of function keys), as the picture does.
    if Select(driver.find_element(By.ID, 'layout')).first_selected_option.text != 'gr':
        fail('the page does not start on the PC layout gr')
    if driver.find_element(By.CSS_SELECTOR, '.key[data-key="12"]').text != 'ß':
        fail('key 12 is not named as on a German PC: %r' % driver.find_element(By.CSS_SELECTOR, '.key[data-key="12"]').text)
    covered = driver.execute_script(COVERED)
    if covered:
        fail('the names of keys %s are covered' % covered)
    if 'layout=gr' not in driver.find_element(By.ID, 'live').get_attribute('src'):
        fail('the picture is not drawn for the page\'s layout')

    # Key 30 ("A"), with the keyboard alone: Tab to it (the function keys come first, as they lie), Enter
    # opens it with the focus in its string; Enter in the string gives the focus back to the key.
    def focused():
        return driver.switch_to.active_element
    tabs = []
    while focused().get_attribute('data-key') != '30':
        ActionChains(driver).send_keys(Keys.TAB).perform()
        tabs.append(focused().get_attribute('data-key'))
        if len(tabs) > 200:
            fail('Tab never reaches key 30')
    keys_in_order = [t for t in tabs if t is not None]
    if keys_in_order[:2] != ['116', '117']:
        fail('Tab does not go over the keys as they lie: %s' % keys_in_order[:5])
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    if focused().get_attribute('id') != 'text':
        fail('Enter on a key does not put the focus in its string')
    ActionChains(driver).send_keys('ab').perform()
    Select(driver.find_element(By.ID, 'palette')).select_by_value('^028')
    wait.until(lambda d: d.find_element(By.ID, 'text').get_attribute('value') == 'ab^028')
    driver.find_element(By.ID, 'text').send_keys(Keys.ENTER)
    if focused().get_attribute('data-key') != '30' or not driver.find_element(By.ID, 'editor').is_displayed():
        fail('Enter in the string does not give the focus back to its key')

    # Key 30: a string with Enter's key code, two pixels drawn.
    driver.find_element(By.CSS_SELECTOR, '.key[data-key="30"]').click()
    text = driver.find_element(By.ID, 'text')
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, '#chips .chip'))
    wait.until(lambda d: d.find_element(By.ID, 'bytes').text not in ('', '0'))
    grid = driver.find_element(By.ID, 'grid')
    for x, y in ((0, 0), (7, 11)):
        ActionChains(driver).move_to_element_with_offset(grid, x * 20 + 10 - 80, y * 20 + 10 - 120).click().perform()
    # Undo the second pixel, then redo it.
    last_byte = "const p = work.pictograms['0:30']; return p ? p.bytes[11] : -1;"
    if driver.execute_script(last_byte) != 1:
        fail('the second pixel is not in the work: %r' % driver.execute_script(last_byte))
    driver.find_element(By.ID, 'undo').click()
    if driver.execute_script(last_byte) != 0:
        fail('undo left the second pixel: %r' % driver.execute_script(last_byte))
    driver.find_element(By.ID, 'redo').click()
    if driver.execute_script(last_byte) != 1:
        fail('redo did not bring the second pixel back')

    # Key 31 ("S"): the PNG dropped on the drop zone, previewed, taken.
    driver.find_element(By.CSS_SELECTOR, '.key[data-key="31"]').click()
    with open(image, 'rb') as f:
        data = base64.b64encode(f.read()).decode()
    driver.execute_script('''
        const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
        const dt = new DataTransfer();
        dt.items.add(new File([bytes], 'half.png', { type: 'image/png' }));
        document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    ''', data)
    wait.until(lambda d: d.find_element(By.ID, 'take').is_enabled())
    # The preview follows the conversion's settings: inverted and back, before the image is taken.
    left_pixel = "return document.getElementById('preview').getContext('2d').getImageData(2, 2, 1, 1).data[0];"
    dark = driver.execute_script(left_pixel)
    driver.find_element(By.ID, 'invert-image').click()
    wait.until(lambda d: d.execute_script(left_pixel) != dark)
    driver.find_element(By.ID, 'invert-image').click()
    wait.until(lambda d: d.execute_script(left_pixel) == dark)
    driver.find_element(By.ID, 'take').click()
    # Escape puts the editor away and gives the focus back to the key it edited.
    ActionChains(driver).send_keys(Keys.ESCAPE).perform()
    if driver.find_element(By.ID, 'editor').is_displayed() or focused().get_attribute('data-key') != '31':
        fail('Escape does not close the editor back to its key')

    # Save as TEST, then send.
    name = driver.find_element(By.ID, 'name')
    name.clear()
    name.send_keys('TEST')
    driver.find_element(By.ID, 'save').click()
    wait.until(lambda d: d.find_element(By.ID, 'message').text.startswith('saved'))
    shutil.copy(os.path.join(work, 'PTEST.CHR'), os.path.join(top, 'PTEST.CHR.saved'))
    updates = int(driver.find_element(By.TAG_NAME, 'body').get_attribute('data-updates'))
    driver.find_element(By.ID, 'send').click()
    wait.until(lambda d: d.find_element(By.ID, 'message').text == 'deckload: sent')
    # The page follows the state file the send changed.
    wait.until(lambda d: int(d.find_element(By.TAG_NAME, 'body').get_attribute('data-updates')) > updates)
    driver.save_screenshot(screenshot)

    # The character set: a BDF font chosen, its plane shown, saved.
    driver.find_element(By.CSS_SELECTOR, '.tab[data-level="charset"][data-plane="0"]').click()
    driver.find_element(By.ID, 'font').send_keys(os.path.join(source, 'pict', 'tests', 'small.bdf'))
    wait.until(lambda d: 'characters of small.bdf' in d.find_element(By.ID, 'message').text)
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, '#characters .char'))
    # A character is edited as pixels; the image import is for a key's display and is not offered.
    driver.find_element(By.CSS_SELECTOR, '#characters .char[data-code="65"]').click()
    if driver.find_element(By.ID, 'image-import').is_displayed():
        fail('the image import is offered for a character, where it would change a key')
    driver.find_element(By.ID, 'save-charset').click()
    wait.until(lambda d: d.find_element(By.ID, 'message').text == 'saved PTEST.CHR')
    driver.save_screenshot(screenshot.replace('.png', '_characters.png'))

    # The files as the editor lays them out; the image's record as deckpict imports the same PNG.
    def read(path):
        with open(path, 'rb') as f:
            return f.read()
    if read(os.path.join(work, 'PTEST.STR')) != b'0 0 RX1\r\n0 30 ab^028\r\n':
        fail('PTEST.STR: %r' % read(os.path.join(work, 'PTEST.STR')))
    reference = os.path.join(top, 'reference.LCD')
    subprocess.run([os.path.join(bin_dir, 'deckpict'), 'import', image, reference, '--key=31', '--level=0', '--yes'],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    header = b'0 0 0 RX1         '
    imported = read(reference)
    if not imported.startswith(header):
        fail('deckpict header: %r' % imported)
    expected = header + b'0 30 1 ' + bytes([0x80] + [0] * 10 + [0x01]) + imported[len(header):]
    if read(os.path.join(work, 'PTEST.LCD')) != expected:
        fail('PTEST.LCD: %r, expected %r' % (read(os.path.join(work, 'PTEST.LCD')), expected))
    if read(os.path.join(top, 'PTEST.CHR.saved')) != b'0\x000\x000\x00':
        fail('PTEST.CHR of the save: %r' % read(os.path.join(top, 'PTEST.CHR.saved')))
    font_reference = os.path.join(top, 'PFONT.CHR')
    subprocess.run([os.path.join(bin_dir, 'deckpict'), 'font', os.path.join(source, 'pict', 'tests', 'small.bdf'),
                    font_reference], env=env, check=True, stdout=subprocess.DEVNULL)
    if read(os.path.join(work, 'PTEST.CHR')) != read(font_reference):
        fail('PTEST.CHR of the font differs from deckpict font\'s')

    # DECKLOAD on the saved files, on a keyboard of its own: the same trace, the same memory.
    env2 = dict(env, GLYPHDECK_DEVICE=os.path.join(top, 'deckload.state'),
                GLYPHDECK_TRACE=os.path.join(top, 'deckload.trace'))
    subprocess.run([os.path.join(bin_dir, 'deckload'), 'gr', 'TEST', 'TEST'], cwd=work, env=env2, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    if read(os.path.join(top, 'studio.trace')) != read(os.path.join(top, 'deckload.trace')):
        fail('the trace of the send differs from DECKLOAD\'s')
    if read(os.path.join(top, 'keyboard.state')) != read(os.path.join(top, 'deckload.state')):
        fail('the keyboard\'s memory after the send differs from DECKLOAD\'s')

    # What a user trips over, and what the page says then.
    driver.find_element(By.CSS_SELECTOR, '.tab[data-level="0"]').click()
    driver.find_element(By.CSS_SELECTOR, '.key[data-key="32"]').click()
    driver.find_element(By.ID, 'text').send_keys('x' * 130)
    wait.until(lambda d: d.find_element(By.ID, 'too-long').is_displayed())
    name.clear()
    name.send_keys('LONG')
    driver.find_element(By.ID, 'save').click()
    wait.until(lambda d: message().startswith('saved PLONG'))
    driver.find_element(By.ID, 'send').click()
    wait.until(lambda d: 'with a warning' in message())
    if 'String zu lang !' not in driver.find_element(By.ID, 'output').text:
        fail('the loader\'s warning is not shown: %r' % driver.find_element(By.ID, 'output').text)
    driver.save_screenshot(screenshot.replace('.png', '_warning.png'))
    for ext in ('.STR', '.LCD'):
        shutil.copy(os.path.join(source, 'data', 'samples', 'PSAMPLEB' + ext), work)
    name.clear()
    name.send_keys('SAMPLEB')
    driver.find_element(By.ID, 'open').click()
    wait.until(lambda d: 'fuer anderen Vistadeck-Typ' in message())
    with open(os.path.join(top, 'words.png'), 'w') as f:
        f.write('no image at all\n')
    driver.find_element(By.ID, 'image').send_keys(os.path.join(top, 'words.png'))
    wait.until(lambda d: message().startswith('the image was not taken: '))
    with open(os.path.join(top, 'keyboard.state.lock'), 'r+') as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        lock.truncate()
        lock.write('deckpoke %d\n' % os.getpid())
        lock.flush()
        name.clear()
        name.send_keys('TEST')
        driver.find_element(By.ID, 'send').click()
        wait.until(lambda d: 'in use by deckpoke' in message())

    # A window 1024 pixels wide: nothing to scroll sideways, the editor under the keys.
    driver.set_window_size(1024, 800)
    driver.find_element(By.CSS_SELECTOR, '.key[data-key="30"]').click()
    layout = driver.execute_script('''
        const keys = document.getElementById('keys').getBoundingClientRect();
        const editor = document.getElementById('editor').getBoundingClientRect();
        return { wide: document.documentElement.scrollWidth, window: document.documentElement.clientWidth,
                 below: editor.top >= keys.bottom, right: editor.right };''')
    if layout['wide'] > layout['window'] or not layout['below'] or layout['right'] > layout['window']:
        fail('the page does not fit a window 1024 pixels wide: %r' % layout)
    driver.save_screenshot(screenshot.replace('.png', '_narrow.png'))

    # A keyboard of model k (board type 4, the other geometry): the page starts on its board type, whose
    # tags a save writes, and names every key in sight.
    studio.terminate()
    studio.wait(timeout=WAIT)
    studio, url, _, _ = start_studio(
        bin_dir, [work], dict(env, GLYPHDECK_DEVICE=os.path.join(top, 'model-k.state'), GLYPHDECK_MODEL='k'))
    driver.set_window_size(1500, 1000)
    driver.get(url)
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, '.key[data-key="116"]'))
    wait.until(lambda d: Select(d.find_element(By.ID, 'board')).first_selected_option.text == 'RW2')
    if driver.find_element(By.CSS_SELECTOR, '.key[data-key="116"]').text != 'MF13' or driver.execute_script(COVERED):
        fail('model k\'s keys are not all named: %r' % driver.execute_script(COVERED))
    driver.save_screenshot(screenshot.replace('.png', '_model_k.png'))
    print('browser test: passed (screenshot %s)' % screenshot)
finally:
    if driver is not None:
        driver.quit()
    if studio is not None:
        studio.terminate()
        studio.wait(timeout=WAIT)
    shutil.rmtree(top, ignore_errors=True)

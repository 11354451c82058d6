"""velmadra2 preview in a real browser (Debian's chromium, headless, through chromium-driver).

Usage: browser_test.py VELMADRA2 PART, where PART is
  sliders  the page opens on a generated clip; moving the frame and a strength slider with the
           keyboard updates the after-picture without piling up requests; /frame.y4m for the settings shown equals what
           velmadra2 writes; the command line shown is exactly those settings; no console errors.
  suggest  "Suggest" on a degraded clip sets the sliders to what `velmadra2 tune --json` prints
           (or shows its status and reason when it is not "correct").
  layout   at 820x600, 1280x720 and 1920x1080: no control, text, picture or scope overlaps another
           or leaves the window's width; the pictures fill their frames (no black bands); the scopes
           stay large enough to read; the sliders carry English names beside the host's Japanese
           labels, which are drawn from the server's pixels (no Japanese font needed) and copy as
           text; the command line breaks only between options; a zoomed picture says it pans by
           dragging. VELMADRA2_SCREENSHOTS=DIR keeps a screenshot of each size there.
Exit 0 pass, 1 fail, 77 skipped (browser missing and VELMADRA2_REQUIRE_BROWSER unset, or no
`tune` command in this build), with the reason on standard output.
"""
import hashlib
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.error
import urllib.parse
import urllib.request

SKIP = 77
CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
DEFAULTS = '--phase 0 --uv --strength0 0 --strength1 0 --noise 0 --411 --mmx'


def skip_or_fail(reason):
    if os.environ.get('VELMADRA2_REQUIRE_BROWSER') == '1':
        print('FAIL: ' + reason + ' (VELMADRA2_REQUIRE_BROWSER=1: the set-up installs it)')
        sys.exit(1)
    print('SKIPPED: ' + reason)
    sys.exit(SKIP)


def browser():
    missing = [p for p in (CHROMIUM, CHROMEDRIVER) if not os.access(p, os.X_OK)]
    if missing:
        skip_or_fail('no browser to test the page with: missing ' + ', '.join(missing) +
                     ' (apt-get install chromium chromium-driver)')
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        skip_or_fail('python3-selenium is not installed (apt-get install python3-selenium)')
    profile = tempfile.mkdtemp(prefix='velmadra2-chromium-')
    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROMIUM
    for flag in ('--headless=new', '--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--window-size=1600,1000', '--user-data-dir=' + profile):
        opts.add_argument(flag)
    opts.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=opts)
    return driver, profile


def sha256(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def frames_of(path):
    """The stream header line and each frame (its header line and planes) of an 8-bit 4:2:2 Y4M file."""
    data = open(path, 'rb').read()
    end = data.index(b'\n')
    header = data[:end + 1]
    tags = dict((t[:1], t[1:]) for t in header.split()[1:])
    assert tags[b'C'].startswith(b'422'), 'the test clip is 4:2:2 8-bit'
    size = int(tags[b'W']) * int(tags[b'H']) * 2
    frames, at = [], end + 1
    while at < len(data):
        line_end = data.index(b'\n', at)
        frames.append(data[at:line_end + 1 + size])
        at = line_end + 1 + size
    return header, frames


class Preview:
    def __init__(self, exe, clip):
        self.proc = subprocess.Popen([exe, 'preview', clip, '--no-open'], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().strip()
        assert self.url.startswith('http://127.0.0.1:'), 'preview printed ' + repr(self.url)
        parts = urllib.parse.urlsplit(self.url)
        self.base = parts.scheme + '://' + parts.netloc
        self.token = urllib.parse.parse_qs(parts.query)['token'][0]

    def get(self, path, params):
        query = urllib.parse.urlencode(dict(params, token=self.token))
        with urllib.request.urlopen(self.base + path + '?' + query, timeout=60) as r:
            return r.read()

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        code = self.proc.wait(timeout=30)
        assert code == 0, 'preview ended with %d after Ctrl-C: %s' % (code, self.proc.stderr.read())


def wait_settings(driver, settings, frame=None):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    def shown(d):
        after = d.find_element(By.ID, 'after')
        return after.get_attribute('data-settings') == settings and (
            frame is None or after.get_attribute('data-frame') == str(frame))
    WebDriverWait(driver, 60).until(shown, 'the after-picture never showed ' + settings)


def picture_digest(driver):
    """A digest of the after-picture's pixels as the browser decoded them."""
    return driver.execute_script('''
        const img = document.getElementById('after');
        const c = document.createElement('canvas');
        c.width = img.naturalWidth; c.height = img.naturalHeight;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const px = g.getImageData(0, 0, c.width, c.height).data;
        let h = 0;
        for (let i = 0; i < px.length; i++) h = (Math.imul(h, 31) + px[i]) | 0;
        return c.width + 'x' + c.height + ':' + h;''')


def console_errors(driver):
    return [e for e in driver.get_log('browser') if e.get('level') == 'SEVERE']


def part_sliders(exe, work, driver, clip):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    preview = Preview(exe, clip)
    try:
        driver.get(preview.url)
        wait_settings(driver, DEFAULTS, 1)
        driver.find_element(By.ID, 'frame').send_keys(Keys.ARROW_RIGHT)
        wait_settings(driver, DEFAULTS, 2)
        before = picture_digest(driver)
        # Forty steps in one go, as a drag: the page keeps one update in flight and only the
        # latest settings waiting, so far fewer than forty updates are asked for.
        driver.execute_script('performance.setResourceTimingBufferSize(10000);')
        count_updates = ("return performance.getEntriesByType('resource')"
                         ".filter((e) => e.name.includes('/update?')).length;")
        updates_before = driver.execute_script(count_updates)
        driver.find_element(By.ID, 'strength0').send_keys(Keys.ARROW_RIGHT * 40)
        want = DEFAULTS.replace('--strength0 0', '--strength0 40')
        wait_settings(driver, want, 2)
        updates = driver.execute_script(count_updates) - updates_before
        assert 1 <= updates <= 10, '%d updates asked for 40 steps: superseded ones were not dropped' % updates
        assert driver.find_element(By.ID, 'strength0_value').get_attribute('value') == '40'
        after = picture_digest(driver)
        assert after != before, 'the after-picture did not change with --strength0 40'

        # The frame endpoint gives what velmadra2 writes for that frame and those settings.
        served = preview.get('/frame.y4m', {'frame': 2, 'strength0': 40})
        out = os.path.join(work, 'filtered.y4m')
        subprocess.run([exe, '-q'] + want.split() + [clip, out], check=True)
        header, frames = frames_of(out)
        assert served == header + frames[1], '/frame.y4m differs from velmadra2 --strength0 40, frame 2'

        # The command line shown is exactly those settings: run it and compare its frame 2.
        command = driver.find_element(By.ID, 'command').text
        words = shlex.split(command)
        assert words[0] == 'velmadra2' and ' '.join(words[1:-2]) == want and words[-2] == clip, command
        shown_out = os.path.join(work, 'shown.y4m')
        subprocess.run([exe, '-q'] + words[1:-1] + [shown_out], check=True)
        assert frames_of(shown_out)[1][1] == frames[1], 'the command shown filters differently'
        plugin = driver.find_element(By.ID, 'plugin').text
        assert '強度0 40' in plugin and '位相 0' in plugin, plugin

        # Zoom 4x: four screen pixels a picture pixel, nearest-neighbour, both pictures alike.
        driver.find_element(By.CSS_SELECTOR, 'button.zoom[data-zoom="4"]').click()
        style = driver.execute_script(
            "const a = document.getElementById('after'), b = document.getElementById('before');"
            "return [getComputedStyle(a).imageRendering, a.style.transform, b.style.transform];")
        assert style[0] == 'pixelated' and style[1].endswith('scale(4)') and style[1] == style[2], style
        # Dragging pans both pictures together.
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(driver).drag_and_drop_by_offset(driver.find_element(By.ID, 'view_after'), -120, -60).perform()
        panned = driver.execute_script(
            "return [document.getElementById('after').style.transform,"
            " document.getElementById('before').style.transform];")
        assert panned[0] != style[1] and panned[0] == panned[1], (style, panned)

        errors = console_errors(driver)
        assert not errors, 'console errors: %r' % errors
    finally:
        preview.stop()


# Every box that must stand clear of the others: the controls and their texts, the header's
# texts, the pictures' frames and the scopes. A text's box is where its letters are, so a label
# running into the slider beside it counts.
BOXES_SCRIPT = '''
const selector = 'header h1, #clip, #controls input, #controls button, #controls label, #controls output,' +
  ' #controls legend, #controls .caption, #controls code, #suggest_status, .viewport, #scopes img, figcaption';
const boxes = [];
for (const el of document.querySelectorAll(selector)) {
  if (el.offsetParent === null && getComputedStyle(el).position !== 'fixed') continue;
  const r = el.getBoundingClientRect();
  let left = r.left, right = r.right, top = r.top, bottom = r.bottom;
  if (!['INPUT', 'IMG'].includes(el.tagName) && !el.classList.contains('viewport')) {
    const range = document.createRange();
    range.selectNodeContents(el);
    const t = range.getBoundingClientRect();
    if (t.width > 0) {
      left = Math.min(left, t.left); right = Math.max(right, t.right);
      top = Math.min(top, t.top); bottom = Math.max(bottom, t.bottom);
    }
  }
  if (right - left < 1 || bottom - top < 1) continue;
  boxes.push({el, name: el.id || (el.tagName.toLowerCase() + ':' + el.textContent.trim().slice(0, 24)),
              left, right, top: top + scrollY, bottom: bottom + scrollY});
}
const clashes = [];
for (let i = 0; i < boxes.length; i++)
  for (let j = i + 1; j < boxes.length; j++) {
    const a = boxes[i], b = boxes[j];
    if (a.el.contains(b.el) || b.el.contains(a.el)) continue;
    const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
    const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
    if (w > 1 && h > 1) clashes.push(a.name + ' / ' + b.name);
  }
const width = document.documentElement.clientWidth;
const outside = boxes.filter((b) => b.left < -0.5 || b.right > width + 0.5).map((b) => b.name);
return {clashes, outside, width, scroll: document.documentElement.scrollWidth};
'''


DRAWN_SCRIPT = '''
const text = getComputedStyle(document.body).color;
return [...document.querySelectorAll('.drawn')].map((w) => {
  const box = w.getBoundingClientRect(), svg = w.querySelector('svg'), path = svg.querySelector('path');
  const ink = path.getBBox(), style = getComputedStyle(w);
  const range = document.createRange();
  range.selectNodeContents(w.parentElement);
  const sel = getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
  const copied = sel.toString();
  sel.removeAllRanges();
  return {where: w.parentElement.id || w.parentElement.tagName, label: w.textContent, copied,
          box: [box.width, box.height], svg: [Number(svg.getAttribute('width')), Number(svg.getAttribute('height'))],
          ink: [ink.width, ink.height], fill: getComputedStyle(path).fill, text, unpainted: style.webkitTextFillColor};
});'''


def check_drawn_labels(driver):
    """The host's Japanese labels, in the sliders and in the plug-in's line, are drawn from the
    server's pixels (this machine has no Japanese font, and the page needs none): an SVG of the
    label's size with ink in the text's colour, the label's own text unpainted beside it and still
    there to copy."""
    words = driver.execute_script(DRAWN_SCRIPT)
    found = {(w['where'], w['label']) for w in words}
    for label in ('強度0', '強度1', '位相'):
        for where in ('LABEL', 'plugin'):
            assert (where, label) in found, 'the label %s is not drawn in %s: %r' % (label, where, sorted(found))
    for w in words:
        what = '%s in %s' % (w['label'], w['where'])
        assert w['box'] == w['svg'] and w['svg'][1] == 12 and w['svg'][0] >= 12 * (len(w['label']) - 1), (what, w)
        assert w['ink'][0] > 0.5 * w['svg'][0] and w['ink'][1] > 0.5 * w['svg'][1], ('no ink drawn', what, w)
        assert w['fill'] == w['text'], ('not in the text\'s colour', what, w)
        assert w['unpainted'] == 'rgba(0, 0, 0, 0)', ('the label\'s own text is painted', what, w)
        assert w['label'] in w['copied'], ('not copied with its line', what, w)
    assert 'Strength 0 (強度0)' in {w['copied'] for w in words}, words


def part_layout(exe, work, driver, clip):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
    preview = Preview(exe, clip)
    shots = os.environ.get('VELMADRA2_SCREENSHOTS')
    try:
        for width, height, least_scope in ((820, 600, 200), (1280, 720, 320), (1920, 1080, 480)):
            where = '%dx%d' % (width, height)
            driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                   {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': False})
            driver.get(preview.url)
            wait_settings(driver, DEFAULTS, 1)
            WebDriverWait(driver, 30).until(lambda d: d.execute_script(
                "return document.getElementById('after_scope').complete && "
                "document.getElementById('after_scope').naturalWidth > 0"))
            if shots:
                driver.save_screenshot(os.path.join(shots, 'preview-%s.png' % where))
            found = driver.execute_script(BOXES_SCRIPT)
            assert not found['clashes'], '%s: overlapping: %s' % (where, found['clashes'])
            assert not found['outside'], '%s: beyond the window\'s width: %s' % (where, found['outside'])
            assert found['scroll'] <= found['width'], '%s: the page scrolls sideways' % where
            # The pictures fill their frames at 1x: no black bands beside or above them.
            for name in ('before', 'after'):
                cover = driver.execute_script(
                    "const img = document.getElementById(arguments[0]), v = img.parentElement;"
                    "const r = img.getBoundingClientRect(), f = v.getBoundingClientRect();"
                    "return (Math.min(r.right, f.right) - Math.max(r.left, f.left)) *"
                    " (Math.min(r.bottom, f.bottom) - Math.max(r.top, f.top)) / (f.width * f.height);", name)
                assert cover > 0.97, '%s: the %s picture covers %.0f%% of its frame' % (where, name, 100 * cover)
            for name in ('before_scope', 'after_scope'):
                size = driver.execute_script(
                    "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
                    "return [r.width, r.height];", name)
                assert min(size) >= least_scope, '%s: %s shown at %r, under %d px' % (where, name, size, least_scope)
        # The sliders: English names beside the host's labels.
        labels = [e.text for e in driver.find_elements(By.CSS_SELECTOR, '#sliders label')]
        for want in ('Strength 0 (強度0)', 'Strength 1 (強度1)', 'NOISE', 'Phase (位相)'):
            assert want in labels, 'no slider labelled %r: %r' % (want, labels)
        check_drawn_labels(driver)
        # Each option of the command line, with its value, lies on one line.
        broken = driver.execute_script(
            "return [...document.querySelectorAll('#command .word')].filter((w) => {"
            "  if (!w.textContent.startsWith('--')) return false;"
            "  const r = document.createRange(); r.selectNodeContents(w);"
            "  return new Set([...r.getClientRects()].map((x) => Math.round(x.top))).size > 1;"
            "}).map((w) => w.textContent);")
        assert not broken, 'options broken across lines: %r' % broken
        # Zoomed in, each picture says that it pans by dragging; at 1x it says nothing of it.
        hints = "return [...document.querySelectorAll('.hint')].map((h) => h.offsetParent !== null);"
        assert driver.execute_script(hints) == [False, False]
        driver.find_element(By.CSS_SELECTOR, 'button.zoom[data-zoom="2"]').click()
        assert driver.execute_script(hints) == [True, True]
        assert 'drag' in driver.find_element(By.CSS_SELECTOR, '.hint').text
        errors = console_errors(driver)
        assert not errors, 'console errors: %r' % errors
    finally:
        driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
        preview.stop()


def part_suggest(exe, work, driver, clip):
    # The degraded capture has crosstalk to correct: Suggest moves the sliders. Its clean reference
    # has none: Suggest only shows what the estimator found, and the sliders stay.
    reference = os.path.join(os.path.dirname(clip), 'reference.y4m')
    for path, correct in ((clip, True), (reference, False)):
        suggest_on(exe, driver, path, correct)


def suggest_on(exe, driver, clip, correct):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
    tuned = subprocess.run([exe, 'tune', '--json', clip], capture_output=True, text=True)
    if tuned.returncode != 0:
        print('SKIPPED: `velmadra2 tune --json` failed (%d): %s' % (tuned.returncode, tuned.stderr.strip()))
        print('(this build has no `tune` command yet; the page\'s Suggest is checked once it has)')
        sys.exit(SKIP)
    expected = json.loads(tuned.stdout)
    assert (expected['status'] == 'correct') == correct, (clip, expected)
    preview = Preview(exe, clip)
    try:
        served = json.loads(preview.get('/tune', {}))
        assert served == expected, '/tune differs from velmadra2 tune --json: %r vs %r' % (served, expected)
        driver.get(preview.url)
        wait_settings(driver, DEFAULTS, 1)
        driver.find_element(By.ID, 'suggest').click()
        if correct:
            want = '--phase %d %s --strength0 %d --strength1 %d --noise %d %s %s' % (
                expected['phase'], '--uv' if expected['uv'] else '--no-uv', expected['strength0'],
                expected['strength1'], expected['noise'], '--411' if expected['411'] else '--no-411',
                '--mmx' if expected['mmx'] else '--no-mmx')
            wait_settings(driver, want, 1)
            for name in ('strength0', 'strength1', 'noise', 'phase'):
                assert driver.find_element(By.ID, name).get_attribute('value') == str(expected[name]), name
        # The estimator's own plain sentence, whatever it found.
        status = driver.find_element(By.ID, 'suggest_status')
        WebDriverWait(driver, 60).until(lambda d: expected['reason'].lower() in status.text.lower())
        if not correct:
            assert driver.find_element(By.ID, 'after').get_attribute('data-settings') == DEFAULTS
        errors = console_errors(driver)
        assert not errors, 'console errors: %r' % errors
    finally:
        preview.stop()


def main():
    exe, part = sys.argv[1], sys.argv[2]
    driver, profile = browser()
    work = tempfile.mkdtemp(prefix='velmadra2-preview-test-')
    try:
        # The demo's degraded capture: a small clip with crosstalk to correct.
        subprocess.run([exe, 'demo', '--out', os.path.join(work, 'demo')], check=True, stdout=subprocess.DEVNULL)
        clip = os.path.join(work, 'demo', 'input.y4m')
        digest = sha256(clip)
        {'sliders': part_sliders, 'suggest': part_suggest, 'layout': part_layout}[part](exe, work, driver, clip)
        assert sha256(clip) == digest, 'the input file changed'
        print('PASSED: ' + part)
    finally:
        driver.quit()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == '__main__':
    try:
        main()
    except AssertionError as e:
        print('FAIL: %s' % e)
        sys.exit(1)

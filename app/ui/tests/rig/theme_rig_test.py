"""Both themes in the real shell (WebKitGTK): the main page takes the dark theme from
get_settings and the light one from settings-changed, draws in JetBrains Mono from the
embedded fonts, and a screenshot of each theme shows its colours.
    rig.sh python3 theme_rig_test.py <pellan-pages-rig-app>"""

import json

from rigkit import (Program, WebDriver, mean_grey, pixel, run, screenshot, settings_record, visible_windows, wait_for,
                    window_geometry)


def settings(theme):
    return settings_record(theme=theme, sheetsFolder="/tmp/sheets")


# A line in every weight and a few subsets, drawn in the mono token; its metrics tell the
# font: JetBrains Mono's normal line is 1.32 em high, the fallback DejaVu Sans Mono's 1.16 em.
SAMPLE = """
    const old = document.getElementById('rig-sample');
    if (old) old.remove();
    const box = document.createElement('div');
    box.id = 'rig-sample';
    box.setAttribute('style', 'position: fixed; left: 40px; top: 40px; font-family: var(--font-mono); '
        + 'font-size: 48px; line-height: normal; color: var(--ink); white-space: nowrap');
    for (const weight of [400, 500, 600]) {
        const line = document.createElement('div');
        line.setAttribute('style', 'font-weight: ' + weight);
        line.textContent = 'Rent: 1,200 kg Ωλ Жж ' + weight;
        box.append(line);
    }
    document.body.append(box);
    const texts = [...box.children].map((line) => line.textContent);
    Promise.all([400, 500, 600].map((w, i) => document.fonts.load(w + ' 48px "JetBrains Mono"', texts[i])))
        .then((loaded) => requestAnimationFrame(() => requestAnimationFrame(() => done({
            faces: loaded.map((faces) => faces.map((f) => f.weight + ' ' + f.status)),
            lineHeights: [...box.children].map((line) => line.getBoundingClientRect().height),
            box: (({ x, y, width, height }) => ({ x, y, width, height }))(box.getBoundingClientRect()),
            inner: [window.innerWidth, window.innerHeight],
        }))), (e) => done({ error: String(e) }));
"""


def main(checks, binary):
    with Program(binary, "--answers=" + json.dumps({"get_settings": settings("dark")})) as app:
        checks.check("the rig program starts", app.wait_for_output("pages rig: set up"), app.output())
        driver = WebDriver(app)
        shown = wait_for(lambda: driver.execute("return document.documentElement.dataset.theme"), timeout=15)
        checks.check("the page takes the dark theme from get_settings", shown == "dark", shown)

        windows = visible_windows("Pellan")
        checks.check("the main window is on screen", len(windows) == 1, windows)
        wx, wy, _, _ = window_geometry(windows[0])
        expected_bg = {"dark": (28, 28, 30), "light": (255, 255, 255)}
        means = {}
        for theme in ("dark", "light"):
            if theme == "light":
                sent = driver.call("rig_emit", {"event": "settings-changed", "payload": settings("light")})
                checks.check("settings-changed goes out", sent == {"ok": None}, sent)
                shown = wait_for(lambda: driver.execute("return document.documentElement.dataset.theme") == "light",
                                 timeout=10)
                checks.check("the page takes the light theme from settings-changed", shown)
            drawn = driver.execute_async(SAMPLE)
            checks.check(f"{theme}: every weight draws from a loaded JetBrains Mono face",
                         drawn.get("faces") and all(faces and all(f.endswith("loaded") for f in faces)
                                                    for faces in drawn["faces"]), drawn)
            checks.check(f"{theme}: the text has JetBrains Mono's line height",
                         all(abs(h - 1.32 * 48) < 1 for h in drawn.get("lineHeights", [0])), drawn)
            shot = screenshot(f"ui-theme-{theme}.png")
            # The window's middle is the editor's empty ground, clear of the bars and the list.
            bg = pixel(shot, wx + drawn["inner"][0] // 2, wy + drawn["inner"][1] // 2)
            checks.check(f"{theme}: the screenshot shows the theme's page background", bg == expected_bg[theme], bg)
            b = drawn["box"]
            means[theme] = mean_grey(shot, (wx + int(b["x"]), wy + int(b["y"]), int(b["width"]), int(b["height"])))
        # Light text on dark ground averages darker than dark text on light ground, and
        # both differ from a bare background, so the text was drawn in the theme's ink.
        checks.check("the sample is drawn in each theme's ink",
                     28 < means["dark"] < 128 < means["light"] < 255, means)


if __name__ == "__main__":
    run(main)

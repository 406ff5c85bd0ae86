"""The main window's real page in the real shell: it loads under the production policy
with nothing blocked, its calls are checked against its window's grants, and a call
outside them is refused with the shell's text.
    rig.sh python3 pages_rig_test.py <pellan-pages-rig-app>"""

from rigkit import Program, WebDriver, run, wait_for


def main(checks, binary):
    with Program(binary) as app:
        checks.check("the program starts with its own configuration", app.wait_for_output("pages rig: set up"),
                     app.output())
        driver = WebDriver(app)
        ran = wait_for(lambda: driver.execute("return document.documentElement.dataset.platform"), timeout=15)
        checks.check("the main page's module script runs and writes the platform", ran == "linux", ran)
        checks.check("the main page is index.html from the embedded pages",
                     driver.url() in ("pellan://app/index.html", "pellan://app/"), driver.url())
        checks.check("its title is Pellan", driver.execute("return document.title") == "Pellan")

        loaded = driver.execute_async("""
            const violations = [];
            document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
            const styled = document.createElement('div');
            styled.setAttribute('style', 'color: rgb(1, 2, 3)');
            document.body.append(styled);
            document.fonts.load('16px "JetBrains Mono"', 'Ωλ').then((faces) => setTimeout(() => done({
                bodyMargin: getComputedStyle(document.body).marginTop,
                sheets: [...document.styleSheets].map((s) => s.cssRules.length > 0),
                faces: faces.length,
                inlineStyle: getComputedStyle(styled).color,
                violations,
            }), 100), (e) => done({ error: String(e) }));
        """)
        checks.check("the page's style sheets load", bool(loaded.get("sheets")) and all(loaded["sheets"])
                     and loaded.get("bodyMargin") == "0px", loaded)
        checks.check("JetBrains Mono loads from the embedded fonts", loaded.get("faces", 0) > 0, loaded)
        checks.check("an inline style works although script-src carries hashes",
                     loaded.get("inlineStyle") == "rgb(1, 2, 3)", loaded)
        checks.check("nothing the page loads violates its policy", loaded.get("violations") == [], loaded)

        version = driver.call("plugin:app|version")
        checks.check("a granted shell call runs", version == {"ok": "0.2.0"}, version)
        for call in ("plugin:window|close", "plugin:window|hide", "plugin:dialog|open"):
            refusal = driver.call(call)
            checks.check(f"{call} from the main window is refused",
                         refusal == {"error": f"Command {call} not allowed by ACL"}, refusal)
        unknown = driver.call("no_such_command")
        checks.check("a program command goes unchecked to the dispatcher",
                     unknown == {"error": "Command no_such_command not found"}, unknown)


if __name__ == "__main__":
    run(main)

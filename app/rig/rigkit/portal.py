"""The stand-in desktop portal (portal_service.py): the desktop's colour scheme as a
desktop with xdg-desktop-portal states it, changed while the program runs, and, when asked
for, the global shortcuts of KDE's and GNOME's portals."""

from .service import Service

NO_PREFERENCE, DARK, LIGHT = 0, 1, 2


class DesktopPortal(Service):
    """The portal's process, stating `scheme` at first, with global shortcuts when
    `shortcuts`; a context manager."""

    def __init__(self, scheme=NO_PREFERENCE, shortcuts=False):
        super().__init__("portal_service.py", scheme, *(["shortcuts"] if shortcuts else []))

    def set_colour_scheme(self, scheme):
        return self.send(f"color-scheme {scheme}", "color-scheme")

    def activate(self, shortcut, token=None):
        """The user presses the shortcut bound as `shortcut` ("show", "quick"); the desktop
        hands on `token` for the window it shows, when given."""
        return self.send(f"activate {shortcut}" + (f" {token}" if token else ""), "activated")

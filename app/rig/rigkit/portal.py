"""The stand-in desktop portal (portal_service.py): the desktop's colour scheme as a
desktop with xdg-desktop-portal states it, changed while the program runs."""

from .service import Service

NO_PREFERENCE, DARK, LIGHT = 0, 1, 2


class DesktopPortal(Service):
    """The portal's process, stating `scheme` at first; a context manager."""

    def __init__(self, scheme=NO_PREFERENCE):
        super().__init__("portal_service.py", scheme)

    def set_colour_scheme(self, scheme):
        return self.send(f"color-scheme {scheme}", "color-scheme")

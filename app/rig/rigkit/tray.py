"""The fake tray host (tray_host.py) run beside the program, and its JSON lines read back."""

from .service import Service


class TrayHost(Service):
    """The fake tray host process; a context manager that ends it on the way out."""

    def __init__(self):
        super().__init__("tray_host.py")

    def click(self, label):
        return self.send(f"click {label}", "clicked")

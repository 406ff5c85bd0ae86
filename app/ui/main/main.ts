// The main window's page script.
import { startMainWindow } from './controller';

void startMainWindow();

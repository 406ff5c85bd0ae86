// The main window's page script. Its first calls go out before the editor's code is
// evaluated: that module is imported first.
import './start-early';
import { startMainWindow } from './controller';

void startMainWindow();

// The game as the head-up display reaches it, over the player node.
#pragma once

// Installs the game's side for the head-up display (once, at start-up).
void InstallHudGame();

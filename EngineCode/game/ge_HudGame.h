// The game as the head-up display reaches it, over the player node and the
// object tree: the player's ship and selection, the widgets' values (gauges,
// statistics, ranges, texts), the cockpit status display's ship and target,
// and the weapon panel's slots and items.
#pragma once

// Installs the game's side of the head-up display (once, at start-up).
void InstallHudGame();

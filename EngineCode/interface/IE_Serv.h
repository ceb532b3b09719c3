// engine_Serv, the service commands: a service word, a command word and up
// to 99 parameters, all taken as text; the words are upper-cased and matched
// exactly. A word the service does not know, or any fault in its routine,
// is a fatal report naming the service, the command and the parameters.
// Services whose parts the game does not have yet write
// "engine_Serv <service>: not built yet" to the error log and answer nothing.
#pragma once

// Hands engine_Serv to the Lua machine; call before LUA_Init.
void RegisterServLuaFunctions();

/*
 * Hands out the current sky environment through a replaceable callback; an unset one yields false.
 */
#include "world/WE_SkyEnvironment.h"

std::function<bool(SkyEnvironmentView&)>& SkyEnvironmentSource() {
    static std::function<bool(SkyEnvironmentView&)> source;
    return source;
}

bool GetSkyEnvironment(SkyEnvironmentView& out) {
    return SkyEnvironmentSource() && SkyEnvironmentSource()(out);
}

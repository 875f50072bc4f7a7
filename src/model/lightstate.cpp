#include "model/lightstate.h"

#include "model/jsonfields.h"

bool readLightFields(const OrderedJson& light, LightFields& out) {
    JsonFields j(light);
    // Each field is stored only when it was read; the first fault stops the rest.
    auto take = [&j](auto& field, auto value) {
        if (j.ok()) field = value;
        return j.ok();
    };
    take(out.FState_on, j.boolean("state.on")) && take(out.FState_bri, j.integer("state.bri")) &&
        take(out.FState_hue, j.integer("state.hue")) &&
        take(out.FState_sat, j.integer("state.sat")) &&
        take(out.FState_xy_x, j.realAt("state.xy", 0)) &&
        take(out.FState_xy_y, j.realAt("state.xy", 1)) &&
        take(out.FState_ct, j.integer("state.ct")) &&
        take(out.FState_alert, j.text("state.alert")) &&
        take(out.FState_effect, j.text("state.effect")) &&
        take(out.FState_colormode, j.text("state.colormode")) &&
        take(out.FState_reachable, j.boolean("state.reachable")) &&
        take(out.Ftype, j.text("type")) && take(out.Fname, j.text("name")) &&
        take(out.Fmodelid, j.text("modelid")) && take(out.Fswversion, j.text("swversion"));
    return j.ok();
}

QString onBody(bool on) {
    return on ? QStringLiteral(R"({"on":true})") : QStringLiteral(R"({"on":false})");
}

#include "model/tgroup.h"

#include "app/dialogs.h"
#include "app/pagehost.h"
#include "model/appcontext.h"
#include "model/jsonfields.h"
#include "model/tbridge.h"

TGroup::TGroup(const OrderedJson& JSO, QObject* parent) : QObject(parent) {
    // Each key on its own: a value that cannot be read gives that field's fallback.
    auto read = [&JSO](auto get, auto fallback) {
        JsonFields j(JSO);
        auto v = get(j);
        return j.ok() ? v : fallback;
    };
    FState_on = read([](JsonFields& j) { return j.boolean("action.on"); }, false);
    FState_bri = read([](JsonFields& j) { return j.integer("action.bri"); }, 254);
    FState_hue = read([](JsonFields& j) { return j.integer("action.hue"); }, 0);
    FState_sat = read([](JsonFields& j) { return j.integer("action.sat"); }, 0);
    FState_xy_x = read([](JsonFields& j) { return j.realAt("action.xy", 0); }, 0.0);
    FState_xy_y = read([](JsonFields& j) { return j.realAt("action.xy", 1); }, 0.0);
    FState_ct = read([](JsonFields& j) { return j.integer("action.ct"); }, 0);
    FState_alert =
        read([](JsonFields& j) { return j.text("action.alert"); }, QStringLiteral("none"));
    FState_effect =
        read([](JsonFields& j) { return j.text("action.effect"); }, QStringLiteral("none"));
    FState_colormode =
        read([](JsonFields& j) { return j.text("action.colormode"); }, QStringLiteral("hs"));
    FState_reachable = read([](JsonFields& j) { return j.boolean("action.reachable"); }, true);
    FName = read([](JsonFields& j) { return j.text("name"); }, QStringLiteral("..."));

    if (JSO.is_object()) {
        if (auto lights = JSO.find("lights"); lights != JSO.end()) {
            hasLightsMember = true;
            if (lights->is_array()) {
                for (const auto& e : *lights) {
                    if (GroupBulbs.size() >= TBridge::kMaxObjectsPerKind) break;
                    const int n = memberNumber(e.is_string() ? e.get<std::string>() : e.dump());
                    if (n >= 0) GroupBulbs.append(n);
                }
            }
        }
    }
}

void TGroup::SetBridge(TBridge* Val) {
    FBridge = Val;
    AppContext& ctx = Val->context();
    if (!hasLightsMember)
        ctx.dialogs().information(
            QStringLiteral("Group \"%1\" has no lights. Please power cycle it's bridge.")
                .arg(FName));
    grGroupTreeItem = ctx.pages().addTreeItem(Val->bGroupsTreeItem, FName, this);
}

QWidget* TGroup::objectPage() {
    if (!GroupTabControl) GroupTabControl = FBridge->context().pages().newPage(FName);
    return GroupTabControl;
}

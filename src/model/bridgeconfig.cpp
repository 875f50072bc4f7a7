/*
 * Turns the settings page's edits into a JSON change body and reads the bridge's JSON answers
 * back. applyConfigReply writes each confirmed value into the held settings and logs it. The
 * whitelist and device-search readers reduce a reply to a few flags and a log or error text.
 */
#include "model/bridgeconfig.h"

#include <stdexcept>

#include "bridge_api/bridgereply.h"

namespace {
// Bridge texts copied into settings or log lines are cut to this many characters.
constexpr int kMaxText = 1024;

QString onOff(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString trueFalse(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// A non-integer, or any integer outside 0..65535, throws; applyConfigReply catches that and marks
// the reply unreadable.
int integerValue(const OrderedJson& v) {
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n >= 0 && n <= 65535) return static_cast<int>(n);
    }
    throw std::runtime_error("not a port");
}

bool booleanValue(const OrderedJson& v) {
    if (v.is_boolean()) return v.get<bool>();
    throw std::runtime_error("not a boolean");
}
}  // namespace

const QString kWhitelistPortalLine = QStringLiteral(
    "This bridge removes registered applications only through the Hue account portal "
    "(account.meethue.com, \"Apps\"); the local interface refuses it since version 1.31.");

// Example: shown name "Attic" against held "Hall", shown dhcp true against false, equal ports:
// gives {"name":"Attic","dhcp":true}. The port and the flags go out unquoted, and texts go through
// jsonQuoted.
QString configChangeBody(const BridgeConfig& shown, const BridgeConfig& held) {
    QStringList m;
    auto text = [&m](const char* name, const QString& a, const QString& b) {
        if (a != b) m << QStringLiteral("\"%1\":%2").arg(QLatin1String(name), jsonQuoted(a));
    };
    auto flag = [&m](const char* name, bool a, bool b) {
        if (a != b) m << QStringLiteral("\"%1\":%2").arg(QLatin1String(name), trueFalse(a));
    };
    if (shown.proxyport != held.proxyport)
        m << QStringLiteral("\"proxyport\":%1").arg(shown.proxyport);
    text("name", shown.name, held.name);
    text("proxyaddress", shown.proxyaddress, held.proxyaddress);
    text("ipaddress", shown.ipaddress, held.ipaddress);
    text("netmask", shown.netmask, held.netmask);
    text("gateway", shown.gateway, held.gateway);
    flag("dhcp", shown.dhcp, held.dhcp);
    flag("portalservices", shown.portalservices, held.portalservices);
    // When nothing differs the result is an empty string, not "{}".
    if (m.isEmpty()) return QString();
    return QLatin1Char('{') + m.join(QLatin1Char(',')) + QLatin1Char('}');
}

QStringList applyConfigReply(const QString& reply, BridgeConfig& held, bool& readable) {
    static const QStringList kAddresses = {
        QStringLiteral("/config/proxyport"),    QStringLiteral("/config/name"),
        QStringLiteral("/config/proxyaddress"), QStringLiteral("/config/ipaddress"),
        QStringLiteral("/config/netmask"),      QStringLiteral("/config/gateway"),
        QStringLiteral("/config/dhcp"),         QStringLiteral("/config/portalservices")};
    QStringList log;
    // Takes a success element's address and value; an address not in kAddresses falls to default
    // and is ignored. The held field is set before its log line is built, so the line shows the
    // stored, possibly cut, value.
    auto apply = [&](const QString& address, const OrderedJson& value) {
        const QString text = jsonText(value).left(kMaxText);
        // A reference, so lines logged after a name change in the same reply already use the new
        // name.
        const QString& who = held.name;
        switch (IndexOfText(address, kAddresses)) {
            case 0:
                held.proxyport = integerValue(value);
                log << QStringLiteral("%1's proxyport set to %2")
                           .arg(who, QString::number(held.proxyport));
                break;
            case 1:
                held.name = text;
                log << QStringLiteral("%1's name set to %2").arg(held.name, text);
                break;
            case 2:
                held.proxyaddress = text;
                log << QStringLiteral("%1's proxy server address set to %2").arg(who, text);
                break;
            case 3:
                held.ipaddress = text;
                log << QStringLiteral("%1's ip address set to %2").arg(who, text);
                break;
            case 4:
                held.netmask = text;
                log << QStringLiteral("%1's network masker set to %2").arg(who, text);
                break;
            case 5:
                held.gateway = text;
                log << QStringLiteral("%1's default gateway set to %2").arg(who, text);
                break;
            case 6:
                held.dhcp = booleanValue(value);
                log << QStringLiteral("%1's use DHCP server set to %2").arg(who, onOff(held.dhcp));
                break;
            case 7:
                held.portalservices = booleanValue(value);
                log << QStringLiteral("%1's use portal services set to %2")
                           .arg(who, onOff(held.portalservices));
                break;
            default:
                break;
        }
    };
    // Takes an error element; it logs the error but changes nothing in held.
    auto refused = [&](const ReplyError& e) {
        log << QStringLiteral("Error configuring %1: %2")
                   .arg(held.name, e.description.left(kMaxText));
    };
    // A throw from integerValue or booleanValue stops the walk midway: fields applied before it
    // keep their new values, and their log lines are still returned.
    try {
        readable = walkReply(reply, apply, refused);
    } catch (const std::exception&) {
        readable = false;  // a value of the wrong kind; what came before stays
    }
    return log;
}

WhitelistDeleteResult readWhitelistDelete(const QString& reply) {
    WhitelistDeleteResult r;
    const auto doc = parseJson(reply);
    // Anything but an array whose first element is an object is logged with the whole raw reply,
    // and removed and portalOnly stay false.
    if (!doc || !doc->is_array() || doc->empty() || !(*doc)[0].is_object()) {
        r.log << QStringLiteral("Exception in ") + reply;
        return r;
    }
    const OrderedJson& first = (*doc)[0];
    // Only a non-empty success text counts as removed; an empty one falls through to the error
    // check.
    if (const OrderedJson* s = jsonAt(first, "success")) {
        const QString text = jsonText(*s).left(kMaxText).trimmed();
        if (!text.isEmpty()) {
            r.log << QStringLiteral("Remove succeeded: %1.").arg(text);
            r.removed = true;
            return r;
        }
    }
    if (const OrderedJson* d = jsonAt(first, "error.description")) {
        r.log << QStringLiteral("Remove failed: %1").arg(jsonText(*d).left(kMaxText));
        const OrderedJson* type = jsonAt(first, "error.type");
        const OrderedJson* address = jsonAt(first, "error.address");
        // portalOnly needs error type exactly 1 and an address starting with /config/whitelist;
        // any other error is only logged. With neither success nor error.description, the log is
        // empty and both flags are false.
        r.portalOnly = type && type->is_number_integer() && type->get<std::int64_t>() == 1 &&
                       address && address->is_string() &&
                       address->get<std::string>().starts_with("/config/whitelist");
        if (r.portalOnly) r.log << kWhitelistPortalLine;
    }
    return r;
}

SearchStart readSearchStart(const QString& reply, const QString& member) {
    SearchStart r;
    const auto doc = parseJson(reply);
    // found stays false for an unparsable or differently shaped reply, and when the success object
    // lacks member; started also needs that exact text.
    if (!doc || !doc->is_array() || doc->empty()) return r;
    const OrderedJson& first = (*doc)[0];
    if (!first.is_object()) return r;
    const auto s = first.find("success");
    if (s == first.end() || !s->is_object()) return r;
    const auto text = s->find(member.toStdString());
    if (text == s->end()) return r;
    r.found = true;
    r.started = text->is_string() && text->get<std::string>() == "Searching for new devices";
    return r;
}

SearchPoll readSearchPoll(const QString& reply) {
    SearchPoll r;
    const auto doc = parseJson(reply);
    if (!doc) {
        r.error = QStringLiteral("the reply is not readable");
        return r;
    }
    // The failure returns leave kind at its default Failed; only an object reply reaches Active or
    // Ended.
    if (doc->is_array()) {
        // An error list: the bridge's or the worker's own when there was no connection.
        const QList<ReplyError> errors = replyErrors(reply);
        r.error = errors.isEmpty() ? QStringLiteral("the reply is not readable")
                                   : errors.first().description.left(kMaxText);
        // An error element with an empty description still yields a non-empty error text.
        if (r.error.isEmpty()) r.error = QStringLiteral("the bridge reports an error");
        return r;
    }
    if (!doc->is_object()) {
        r.error = QStringLiteral("the reply is not readable");
        return r;
    }
    const auto lastscan = doc->find("lastscan");
    // Only the exact string "active" means still searching; a missing lastscan, or any other
    // value, counts as Ended.
    r.kind =
        lastscan != doc->end() && lastscan->is_string() && lastscan->get<std::string>() == "active"
            ? SearchPoll::Active
            : SearchPoll::Ended;
    return r;
}

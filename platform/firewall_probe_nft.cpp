// Reading nft's JSON listing of a ruleset: which input base chains block, and whether each lets a
// new TCP connection to a port in.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "platform/firewall_probe.h"

namespace pelrano {

namespace {

// A table's chain or set: family, table and name.
struct NftName {
    QString family;
    QString table;
    QString name;
    bool operator<(const NftName& other) const
    {
        return std::tie(family, table, name) < std::tie(other.family, other.table, other.name);
    }
};

struct NftChain {
    bool inputBase = false;
    bool dropPolicy = false;
    std::vector<QJsonArray> rules;
};

struct NftRuleset {
    std::map<NftName, NftChain> chains;
    std::map<NftName, QJsonArray> sets;
    // The input base chains in the order of the listing.
    std::vector<NftName> inputChains;
};

// How a rule's matches stand for a new TCP connection to the port from somewhere on the network.
enum class RuleFit {
    // Every match holds (or there is none).
    holds,
    // Matches only on interface, address, family or conntrack state: followed, never final.
    guarded,
    // A match fails for the connection: the rule does not apply.
    misses,
    // Something else: the rule is passed over.
    unknown,
};

// Whether `value` (a number, a range, an anonymous set or "@named" set) holds the port;
// nothing for a value of another kind.
std::optional<bool> valueHoldsPort(const QJsonValue& value, std::uint16_t port, const NftRuleset& rules,
                                   const QString& family, const QString& table, int depth = 0)
{
    if (depth > 4)
        return std::nullopt;
    if (value.isDouble())
        return value.toInt(-1) == port;
    if (value.isString()) {
        const QString text = value.toString();
        if (text.startsWith(u'@')) {
            auto found = rules.sets.find({family, table, text.mid(1)});
            if (found == rules.sets.end())
                return std::nullopt;
            return valueHoldsPort(QJsonObject{{QStringLiteral("set"), found->second}}, port, rules, family,
                                  table, depth + 1);
        }
        bool number = false;
        const int parsed = text.toInt(&number);
        return number ? std::optional<bool>(parsed == port) : std::nullopt;
    }
    const QJsonObject object = value.toObject();
    if (object.contains(u"range")) {
        const QJsonArray range = object.value(u"range").toArray();
        if (range.size() != 2 || !range.at(0).isDouble() || !range.at(1).isDouble())
            return std::nullopt;
        return range.at(0).toInt() <= port && port <= range.at(1).toInt();
    }
    if (object.contains(u"set")) {
        const QJsonValue members = object.value(u"set");
        if (!members.isArray())
            return valueHoldsPort(members, port, rules, family, table, depth + 1);
        bool unknown = false;
        for (const QJsonValue member : members.toArray()) {
            // A named set's elements may come as {"elem": {"val": ...}} with counters or expiry.
            const QJsonValue element = member.toObject().contains(u"elem")
                                           ? member.toObject().value(u"elem").toObject().value(u"val")
                                           : member;
            const std::optional<bool> holds = valueHoldsPort(element, port, rules, family, table, depth + 1);
            if (holds == true)
                return true;
            unknown = unknown || !holds;
        }
        return unknown ? std::nullopt : std::optional<bool>(false);
    }
    return std::nullopt;
}

// Whether a protocol value (a name, a number or a set of them) names TCP.
std::optional<bool> namesTcp(const QJsonValue& value)
{
    if (value.isString())
        return value.toString() == QLatin1String("tcp");
    if (value.isDouble())
        return value.toInt() == 6;
    if (value.isArray() || value.toObject().contains(u"set")) {
        const QJsonArray members =
            value.isArray() ? value.toArray() : value.toObject().value(u"set").toArray();
        for (const QJsonValue member : members) {
            if (namesTcp(member) == true)
                return true;
        }
        return false;
    }
    return std::nullopt;
}

// One "match" expression of a rule.
RuleFit matchFit(const QJsonObject& match, std::uint16_t port, const NftRuleset& rules, const QString& family,
                 const QString& table)
{
    const QString op = match.value(u"op").toString();
    const QJsonObject left = match.value(u"left").toObject();
    const QJsonValue right = match.value(u"right");
    const bool equal = op == QLatin1String("==") || op == QLatin1String("in");
    const bool notEqual = op == QLatin1String("!=");
    const auto fitOf = [&](std::optional<bool> holds) {
        if (!holds || (!equal && !notEqual))
            return RuleFit::unknown;
        return *holds == equal ? RuleFit::holds : RuleFit::misses;
    };
    if (left.contains(u"payload")) {
        const QJsonObject payload = left.value(u"payload").toObject();
        const QString protocol = payload.value(u"protocol").toString();
        const QString field = payload.value(u"field").toString();
        if ((protocol == QLatin1String("tcp") || protocol == QLatin1String("th")) &&
            field == QLatin1String("dport"))
            return fitOf(valueHoldsPort(right, port, rules, family, table));
        // Any other transport header's field only matches other protocols.
        if (protocol == QLatin1String("udp") || protocol == QLatin1String("udplite") ||
            protocol == QLatin1String("sctp") || protocol == QLatin1String("dccp") ||
            protocol == QLatin1String("icmp") || protocol == QLatin1String("icmpv6"))
            return RuleFit::misses;
        if ((protocol == QLatin1String("ip") && field == QLatin1String("protocol")) ||
            (protocol == QLatin1String("ip6") && field == QLatin1String("nexthdr")))
            return fitOf(namesTcp(right));
        if ((protocol == QLatin1String("ip") || protocol == QLatin1String("ip6")) &&
            (field == QLatin1String("saddr") || field == QLatin1String("daddr")))
            return RuleFit::guarded;
        return RuleFit::unknown;
    }
    if (left.contains(u"meta")) {
        const QString key = left.value(u"meta").toObject().value(u"key").toString();
        if (key == QLatin1String("l4proto"))
            return fitOf(namesTcp(right));
        if (key == QLatin1String("iif") || key == QLatin1String("iifname") ||
            key == QLatin1String("iiftype") || key == QLatin1String("iifgroup") ||
            key == QLatin1String("nfproto"))
            return RuleFit::guarded;
        return RuleFit::unknown;
    }
    if (left.contains(u"ct") &&
        left.value(u"ct").toObject().value(u"key").toString() == QLatin1String("state"))
        return RuleFit::guarded;
    return RuleFit::unknown;
}

// What a rule does once its matches are read.
struct RuleReading {
    RuleFit fit = RuleFit::holds;
    // Whether one of its matches is on the TCP destination port.
    bool portMatched = false;
    // The verdict's kind ("accept", "drop", "reject", "jump", "goto", "return") and its target.
    QString verdict;
    QString target;
};

RuleReading readRule(const QJsonArray& expressions, std::uint16_t port, const NftRuleset& rules,
                     const QString& family, const QString& table)
{
    RuleReading reading;
    const auto combine = [&reading](RuleFit fit) {
        if (fit == RuleFit::misses || reading.fit == RuleFit::misses)
            reading.fit = RuleFit::misses;
        else if (fit == RuleFit::unknown || reading.fit == RuleFit::unknown)
            reading.fit = RuleFit::unknown;
        else if (fit == RuleFit::guarded)
            reading.fit = RuleFit::guarded;
    };
    for (const QJsonValue item : expressions) {
        const QJsonObject expression = item.toObject();
        if (expression.isEmpty())
            continue;
        const QString kind = expression.begin().key();
        if (kind == QLatin1String("match")) {
            const QJsonObject match = expression.value(u"match").toObject();
            const QJsonObject payload = match.value(u"left").toObject().value(u"payload").toObject();
            if (payload.value(u"field").toString() == QLatin1String("dport") &&
                (payload.value(u"protocol").toString() == QLatin1String("tcp") ||
                 payload.value(u"protocol").toString() == QLatin1String("th")))
                reading.portMatched = true;
            combine(matchFit(match, port, rules, family, table));
        } else if (kind == QLatin1String("counter") || kind == QLatin1String("log")) {
            // Counts and logs; decides nothing.
        } else if (kind == QLatin1String("accept") || kind == QLatin1String("drop") ||
                   kind == QLatin1String("reject") || kind == QLatin1String("return")) {
            reading.verdict = kind;
        } else if (kind == QLatin1String("jump") || kind == QLatin1String("goto")) {
            reading.verdict = kind;
            reading.target = expression.value(kind).toObject().value(u"target").toString();
        } else if (kind == QLatin1String("xt") &&
                   expression.value(u"xt").toObject().value(u"type").toString() == QLatin1String("target")) {
            // iptables-nft's targets; LOG and the like decide nothing.
            const QString name = expression.value(u"xt").toObject().value(u"name").toString();
            if (name == QLatin1String("REJECT"))
                reading.verdict = QStringLiteral("reject");
            else if (name != QLatin1String("LOG") && name != QLatin1String("NFLOG"))
                combine(RuleFit::unknown);
        } else {
            // Rates, quotas, marks set, maps, iptables' matches: what they do to the connection is
            // not known here.
            combine(RuleFit::unknown);
        }
    }
    return reading;
}

// Whether the chain (or one reached from it) accepts the connection.
bool chainAcceptsPort(const NftRuleset& rules, const NftName& name, std::uint16_t port, int depth,
                      std::set<NftName>& onPath)
{
    auto found = rules.chains.find(name);
    if (found == rules.chains.end() || depth > kMaxChainDepth || onPath.contains(name))
        return false;
    onPath.insert(name);
    bool accepted = false;
    for (const QJsonArray& expressions : found->second.rules) {
        const RuleReading rule = readRule(expressions, port, rules, name.family, name.table);
        if (rule.fit == RuleFit::misses || rule.fit == RuleFit::unknown || rule.verdict.isEmpty())
            continue;
        if (rule.verdict == QLatin1String("accept") && (rule.portMatched || rule.fit == RuleFit::holds)) {
            accepted = true;
            break;
        }
        if (rule.verdict == QLatin1String("jump") || rule.verdict == QLatin1String("goto")) {
            if (chainAcceptsPort(rules, {name.family, name.table, rule.target}, port, depth + 1, onPath)) {
                accepted = true;
                break;
            }
        }
        // A verdict that surely applies ends this chain for the connection.
        if (rule.fit == RuleFit::holds && rule.verdict != QLatin1String("jump"))
            break;
    }
    onPath.erase(name);
    return accepted;
}

// Whether the base chain ends by dropping what reached its end.
bool chainBlocks(const NftRuleset& rules, const NftName& name)
{
    const NftChain& chain = rules.chains.at(name);
    if (chain.dropPolicy)
        return true;
    if (chain.rules.empty())
        return false;
    const RuleReading last = readRule(chain.rules.back(), 0, rules, name.family, name.table);
    return last.fit == RuleFit::holds && !last.portMatched &&
           (last.verdict == QLatin1String("drop") || last.verdict == QLatin1String("reject"));
}

bool isFilteredFamily(const QString& family)
{
    return family == QLatin1String("ip") || family == QLatin1String("ip6") || family == QLatin1String("inet");
}

} // namespace

bool readNftablesStatus(std::string_view json, std::uint16_t port, FirewallStatus& status)
{
    status = FirewallStatus();
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.object().value(u"nftables").isArray())
        return false;
    NftRuleset rules;
    for (const QJsonValue item : document.object().value(u"nftables").toArray()) {
        const QJsonObject object = item.toObject();
        if (object.contains(u"chain")) {
            const QJsonObject chain = object.value(u"chain").toObject();
            const NftName name{chain.value(u"family").toString(), chain.value(u"table").toString(),
                               chain.value(u"name").toString()};
            NftChain& entry = rules.chains[name];
            entry.inputBase =
                chain.value(u"hook").toString() == QLatin1String("input") && isFilteredFamily(name.family);
            entry.dropPolicy = chain.value(u"policy").toString() == QLatin1String("drop");
            if (entry.inputBase)
                rules.inputChains.push_back(name);
        } else if (object.contains(u"rule")) {
            const QJsonObject rule = object.value(u"rule").toObject();
            // nft lists a chain before its rules; a rule of an unlisted chain is kept all the same.
            rules
                .chains[{rule.value(u"family").toString(), rule.value(u"table").toString(),
                         rule.value(u"chain").toString()}]
                .rules.push_back(rule.value(u"expr").toArray());
        } else if (object.contains(u"set")) {
            const QJsonObject set = object.value(u"set").toObject();
            rules.sets[{set.value(u"family").toString(), set.value(u"table").toString(),
                        set.value(u"name").toString()}] = set.value(u"elem").toArray();
        }
    }
    bool allAccept = true;
    for (const NftName& name : rules.inputChains) {
        if (!chainBlocks(rules, name))
            continue;
        status.firewallEnabled = 1;
        std::set<NftName> onPath;
        allAccept = allAccept && chainAcceptsPort(rules, name, port, 0, onPath);
    }
    status.portEnabled = status.firewallEnabled != 0 && allAccept ? 1 : 0;
    return true;
}

} // namespace pelrano

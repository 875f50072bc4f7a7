/*
 * Plays a track through the hooks. run repeats passes while the track ends in "infinity", and
 * playPass reads the shared TrackLines one index at a time so rows appended meanwhile are reached.
 * playLine sends to every light and group through address. m_values carries over from line to
 * line, and each pause goes through wait, which notes that the pass paused.
 */
#include "effects/lighttrackplayer.h"

void TrackLines::setLines(const QStringList& lines) {
    std::lock_guard lock(m_mutex);
    m_lines = lines;
}

int TrackLines::count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_lines.size());
}

bool TrackLines::line(int i, QString* out) const {
    std::lock_guard lock(m_mutex);
    if (i < 0 || i >= m_lines.size()) return false;
    *out = m_lines.at(i);
    return true;
}

bool TrackLines::repeatsForever() const {
    std::lock_guard lock(m_mutex);
    // The comparison is exact, while classify ignores case: a last line of "Infinity" ends each
    // pass but plays the track only once.
    return !m_lines.isEmpty() && m_lines.last() == QLatin1String("infinity");
}

LightTrackPlayer::LightTrackPlayer(const TrackLines& lines, Hooks hooks)
    : m_lines(lines), m_hooks(std::move(hooks)) {}

void LightTrackPlayer::run() {
    while (!stopped()) {
        m_waited = false;
        playPass();
        if (stopped() || !m_lines.repeatsForever()) return;
        // A pass that never paused (nothing but "infinity" and skipped lines)
        // would otherwise spin at full speed.
        if (!m_waited) wait(lighttrack::kMinLinePause);
    }
}

void LightTrackPlayer::playPass() {
    // Lines added while the pass runs ("Add row") are played when it gets there.
    QString line;
    for (int i = 0; m_lines.line(i, &line) && !stopped(); ++i) {
        const lighttrack::LineKind kind = lighttrack::classify(line);
        if (kind == lighttrack::LineKind::Skip) continue;
        if (kind == lighttrack::LineKind::EndOfPass) return;
        lighttrack::readLine(line, m_values);
        playLine();
        // There is no pause after the last line; the count is read anew, so a line appended
        // meanwhile gets one.
        if (i != m_lines.count() - 1) wait(m_values.nextLineIn);
    }
}

void LightTrackPlayer::playLine() {
    lighttrack::LineValues& v = m_values;
    for (;;) {
        if (v.order == QLatin1String("gb")) {
            address(v.groups, v.nextGroupIn, true);
            address(v.lights, v.nextBulbIn, false);
        } else {
            address(v.lights, v.nextBulbIn, false);
            address(v.groups, v.nextGroupIn, true);
        }
        // repeat 2 plays the line twice with a repeatIn pause after each; 0 and 1 both play once,
        // 1 with a pause after.
        if (v.repeat != 0) {
            --v.repeat;
            wait(v.repeatIn);
        }
        if (v.repeat == 0 || stopped()) return;
    }
}

void LightTrackPlayer::address(const QList<int>& targets, int pauseMs, bool group) {
    for (qsizetype k = 0; k < targets.size() && !stopped(); ++k) {
        const QString body = lighttrack::buildBody(m_values, m_hooks.random);
        // Which keys appear does not depend on the draws, so one "{}" means every target would get
        // one.
        if (body == QLatin1String("{}")) return;
        m_hooks.send(group, targets.at(k), body);
        if (k != targets.size() - 1) wait(pauseMs);
    }
}

void LightTrackPlayer::wait(int ms) {
    m_waited = true;
    m_hooks.wait(ms);
}

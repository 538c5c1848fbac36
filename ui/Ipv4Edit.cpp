#include "ui/Ipv4Edit.h"

#include "device/TextRules.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace {

// One octet: blank, or a number of at most three digits that does not exceed 255.
const QRegularExpression OctetPattern(QStringLiteral("^(|[0-9]{1,2}|[01][0-9]{2}|2[0-4][0-9]|25[0-5])$"));

bool parseDotted(const QString& dotted, std::array<int, Ipv4Edit::Octets>* octets) {
    const QStringList parts = dotted.trimmed().split(u'.');
    if (parts.size() != Ipv4Edit::Octets)
        return false;
    for (int i = 0; i < Ipv4Edit::Octets; ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > 3)
            return false;
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok || value < 0 || value > 255 || !part.front().isDigit())
            return false;
        (*octets)[static_cast<std::size_t>(i)] = value;
    }
    return true;
}

} // namespace

Ipv4Edit::Ipv4Edit(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    for (int i = 0; i < Octets; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            dot->setBackgroundRole(QPalette::Base);
            layout->addWidget(dot);
        }
        auto* octet = new QLineEdit(this);
        octet->setObjectName(QStringLiteral("octet%1").arg(i));
        octet->setFrame(false);
        octet->setAlignment(Qt::AlignCenter);
        octet->setMaxLength(3);
        octet->setValidator(new QRegularExpressionValidator(OctetPattern, octet));
        // Tab moves between address fields, not between the octets of one field.
        octet->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        octet->installEventFilter(this);
        connect(octet, &QLineEdit::textEdited, this, [this, i] { onOctetEdited(i); });
        connect(octet, &QLineEdit::textChanged, this, &Ipv4Edit::addressChanged);
        layout->addWidget(octet, 1);
        m_octets[static_cast<std::size_t>(i)] = octet;
    }
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_octets[0]);
}

uint32_t Ipv4Edit::address() const {
    uint32_t value = 0;
    for (QLineEdit* octet : m_octets)
        value = (value << 8) | static_cast<uint32_t>(octet->text().toUInt() & 0xFF);
    return value;
}

void Ipv4Edit::setAddress(uint32_t hostOrder) {
    for (int i = 0; i < Octets; ++i)
        m_octets[static_cast<std::size_t>(i)]->setText(QString::number((hostOrder >> (8 * (3 - i))) & 0xFF));
}

QString Ipv4Edit::text() const {
    return qelvo::text::ipv4ToText(qelvo::text::ipv4ToNetwork(address()));
}

bool Ipv4Edit::setText(const QString& dotted) {
    if (dotted.trimmed().isEmpty()) {
        clear();
        return true;
    }
    std::array<int, Octets> octets{};
    if (!parseDotted(dotted, &octets))
        return false;
    for (int i = 0; i < Octets; ++i)
        m_octets[static_cast<std::size_t>(i)]->setText(QString::number(octets[static_cast<std::size_t>(i)]));
    return true;
}

void Ipv4Edit::clear() {
    for (QLineEdit* octet : m_octets)
        octet->clear();
}

bool Ipv4Edit::isBlank() const {
    for (QLineEdit* octet : m_octets) {
        if (!octet->text().isEmpty())
            return false;
    }
    return true;
}

int Ipv4Edit::indexOf(QObject* watched) const {
    for (int i = 0; i < Octets; ++i) {
        if (m_octets[static_cast<std::size_t>(i)] == watched)
            return i;
    }
    return -1;
}

void Ipv4Edit::focusOctet(int index, bool atStart) {
    if (index < 0 || index >= Octets)
        return;
    QLineEdit* octet = m_octets[static_cast<std::size_t>(index)];
    octet->setFocus(Qt::OtherFocusReason);
    if (atStart)
        octet->selectAll();
    else
        octet->setCursorPosition(static_cast<int>(octet->text().size()));
}

void Ipv4Edit::onOctetEdited(int index) {
    QLineEdit* octet = m_octets[static_cast<std::size_t>(index)];
    if (octet->text().size() == 3 && octet->cursorPosition() == 3)
        focusOctet(index + 1, true);
}

bool Ipv4Edit::eventFilter(QObject* watched, QEvent* event) {
    const int index = indexOf(watched);
    if (index < 0 || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);

    auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* octet = m_octets[static_cast<std::size_t>(index)];
    if (key->matches(QKeySequence::Paste)) {
        // A whole dotted address pasted into any octet fills the field; anything else goes to the
        // octet, whose validator takes what fits. An empty clipboard must not reach setText(),
        // which would clear the whole field.
        const QString pasted = QApplication::clipboard()->text();
        if (!pasted.trimmed().isEmpty() && setText(pasted)) {
            focusOctet(Octets - 1, false);
            return true;
        }
        return false;
    }
    if (key->text() == QStringLiteral(".") || key->text() == QStringLiteral("。")) {
        if (!octet->text().isEmpty())
            focusOctet(index + 1, true);
        return true;
    }
    const bool atStart = octet->cursorPosition() == 0 && !octet->hasSelectedText();
    const bool atEnd = octet->cursorPosition() == octet->text().size() && !octet->hasSelectedText();
    if ((key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Left) && atStart && index > 0) {
        focusOctet(index - 1, false);
        return true;
    }
    if (key->key() == Qt::Key_Right && atEnd && index < Octets - 1) {
        focusOctet(index + 1, false);
        octet = m_octets[static_cast<std::size_t>(index + 1)];
        octet->setCursorPosition(0);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

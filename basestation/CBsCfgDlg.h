#pragma once

#include "device/api/InstallationRanges.h"
#include "device/api/records.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

namespace qelvo::ports {
class DeviceLink;
}

namespace Ui {
class CBsCfgDlg;
}

/**
 * "基站设置": shows one base station's record, read by serial when the dialog is built, and on
 * "设置" writes the edited record back. The base station restarts on the write, so the list page
 * is asked to drop its row first; the station is listed again when it next reports.
 */
class CBsCfgDlg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int ChannelMin = qelvo::ranges::ChannelMin;
    static constexpr int ChannelMax = qelvo::ranges::ChannelMax;
    // The field itself accepts a wider range; channels inside it but outside the radio band are
    // refused without a message.
    static constexpr int ChannelFieldMin = 1;
    static constexpr int ChannelFieldMax = 200;
    static constexpr int CommPasswordMin = qelvo::ranges::CommPasswordMin;
    static constexpr int CommPasswordMax = qelvo::ranges::CommPasswordMax;
    static constexpr int AreaPasswordMin = qelvo::ranges::AreaPasswordMin;
    static constexpr int AreaPasswordMax = qelvo::ranges::AreaPasswordMax;

    // The Chinese source text; the box shows it translated.
    static inline const QString RestartText =
        QStringLiteral(QT_TR_NOOP("下载基站设置信息，等待基站重启并重新连接。"));
    /** A write that did not go out: "基站设置未能发出：" and the reason. */
    static QString notSentText(const QString& reason) { return tr("基站设置未能发出：%1。").arg(reason); }

    /** serial: the base station's NUL-terminated serial (at most 27 characters are used). */
    CBsCfgDlg(qelvo::ports::DeviceLink& link, const char* serial, QWidget* parent = nullptr);
    ~CBsCfgDlg() override;

    /**
     * "设置": validates the form and, if every value is accepted, sends the record, announces the
     * restart and closes. A send that fails is told with its reason and the dialog stays open.
     */
    void apply();

    const char* serial() const { return m_serial; }
    const BsCfg& record() const { return m_record; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void nameFields();
    void load();
    bool readForm();

    std::unique_ptr<Ui::CBsCfgDlg> m_ui;
    qelvo::ports::DeviceLink& m_link;

    HwSerial m_serial{};
    int m_channel = 0;
    int m_commPassword = 0;
    int m_areaPassword = 0;
    uint32_t m_ipAddress = 0; // host order, like every address member
    uint32_t m_subnetMask = 0;
    uint32_t m_gateway = 0;
    uint32_t m_proxy1 = 0;
    uint32_t m_proxy2 = 0;
    uint32_t m_proxy3 = 0;
    BsCfg m_record{};
    uint32_t m_serverAddress = 0;
};

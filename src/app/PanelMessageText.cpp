/*
 * Turns a controller message into words, then puts those words in a box. PanelBoxFor takes its
 * text from PanelMessageText and settles caption and type around it. An empty text passes through
 * both functions and means there is no box, so a caller tests strText before showing anything.
 */
#include "app/PanelMessageText.h"

#include "app/AppTexts.h"
#include "app/IpAddressInput.h"
#include "links/AccessAdvice.h"
#include "platform/HidDevice.h"

std::string PanelMessageText(const PanelMessage& message, int english) {
    switch (message.eId) {
        case PanelMessageId::OpenError: {
            std::string text = OpenErrorText(message.nLinkType, english);
            // With no base text the advice is skipped too, even when bAdvice is set.
            if (text.empty()) return text;
            // A device or port that is there but closed to this user needs the operator to
            // act outside the panel: say what to do under the usual text.
            std::string advice;
            // Both serial link types share one advice, built from the path and the errno the
            // message carries.
            if (message.bAdvice && (message.nLinkType == LINK_COM || message.nLinkType == LINK_RS485))
                advice = SerialOpenAdvice(message.strSerialPath, message.nSerialErrno, english != 0);
            if (message.bAdvice && message.nLinkType == LINK_USB)
                advice = UsbAccessAdvice(HidBackend(), message.strOpenError, english != 0);
            if (!advice.empty()) text += "\n\n" + advice;
            return text;
        }
        case PanelMessageId::VersionRefused:
            return VersionMessageText(message.eVerdict, english, message.strDevTag, message.strSwTag);
        case PanelMessageId::SlaveVersion:
            return SLAVE_VERSION_TEXT;
        case PanelMessageId::SlaveRefused:
            return SlaveRefusedText(english);
        case PanelMessageId::AddressRefused:
            // The message carries the refused text, not the reason, so the check runs again here
            // for its wording.
            return CheckIpAddressInput(message.strText, english).strProblem;
        case PanelMessageId::LinkText:
            return message.strText;
    }
    return {};
}

PanelBox PanelBoxFor(const PanelMessage& message, int english, const std::string& appCaption) {
    PanelBox box;
    box.strCaption = appCaption;
    box.strText = PanelMessageText(message, english);
    // Any other id keeps BOX_OK without an icon under appCaption, whatever eKind holds.
    if (message.eId != PanelMessageId::LinkText) return box;
    if (!message.strCaption.empty()) box.strCaption = message.strCaption;
    switch (message.eKind) {
        case PanelBoxKind::Error:
            box.nType = BOX_OK | BOX_ICON_ERROR;
            break;
        case PanelBoxKind::Warning:
            box.nType = BOX_OK | BOX_ICON_WARNING;
            break;
        case PanelBoxKind::Information:
            box.nType = BOX_OK | BOX_ICON_INFORMATION;
            break;
        // nType keeps its default, BOX_OK with no icon.
        case PanelBoxKind::Plain:
            break;
    }
    return box;
}

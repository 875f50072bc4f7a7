// Discovery, pairing and the authorisation check, driven from the Home tab and
// the start-up sequence.
#include <QListWidget>

#include "app/mainform.h"

void TMainForm::PrepBridgeConnect() { lbBridges->clear(); }

void TMainForm::FindUDPBridges() {}

void TMainForm::bBridgesArroundClick() {
    PrepBridgeConnect();
    FindUDPBridges();
}

void TMainForm::btnConnectClick() {}

void TMainForm::lbBridgesClick() {}

void TMainForm::convertPairingFile() {}

void TMainForm::startupMerge() {}

void TMainForm::InitializeBridge(const QString&, const QString&, int) {}

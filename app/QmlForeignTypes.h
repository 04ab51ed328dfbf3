/*
 * Registers lower-layer C++ types with QML through wrapper structs that hold no data of their own.
 * Each wrapper is a Q_GADGET carrying QML_FOREIGN, which points the registration at the wrapped
 * class. Service and model wrappers add QML_NAMED_ELEMENT, so a screen can write the type's name,
 * and QML_UNCREATABLE, whose text becomes the error shown when a QML file tries to instantiate
 * one. RowActionStatus alone is both named and creatable, and the value-type wrappers use
 * QML_ANONYMOUS instead.
 */
#pragma once

// The service, model and value types of the lower layers, made known to QML and
// its tooling (qmllint, the compiler) from here, so those layers stay free of QML.
// A screen names a service type in a `required property` but never makes one: the
// application hands out the shared ones as `App` and makes the per-screen ones
// (`App.newCleanupService(owner)`, …). Value types are readable, not nameable.

#include "core/CleanupCatalogue.h"
#include "core/CleanupHistoryEntry.h"
#include "core/CleanupHistoryStore.h"
#include "core/CleanupService.h"
#include "core/DiskForecast.h"
#include "core/DiskItem.h"
#include "core/DiskScanner.h"
#include "core/GadgetListModel.h"
#include "core/MaintenanceService.h"
#include "core/RowActionStatus.h"
#include "core/SettingsSaver.h"
#include "core/SettingsStore.h"
#include "core/StorageCategory.h"
#include "finders/AppStorage.h"
#include "finders/AppStorageScanner.h"
#include "finders/DevDeepClean.h"
#include "finders/DockerStatus.h"
#include "finders/DuplicateFinder.h"
#include "finders/DuplicateGroup.h"
#include "finders/NodeModulesFinding.h"
#include "finders/SearchIndex.h"
#include "finders/SearchResultModel.h"
#include "finders/SimRuntime.h"
#include "finders/UniversalSearchService.h"
#include "moves/ExternalDestinationStore.h"
#include "moves/ExternalDrive.h"
#include "moves/ExternalDriveManager.h"
#include "moves/OffloadCandidate.h"
#include "moves/OffloadScanner.h"
#include "moves/SymlinkInventory.h"
#include "moves/SymlinkRecord.h"
#include "smartscan/AutoCleanupScheduler.h"
#include "smartscan/MoveSuggestions.h"
#include "smartscan/NotificationManager.h"
#include "smartscan/Recommendation.h"
#include "smartscan/SmartScanService.h"
#include "smartscan/StorageAutopilot.h"
#include "smartscan/SystemDataXRay.h"
#include "smartscan/XRaySlice.h"

#include <QtQml/qqml.h>

// The wrappers from here to ExternalDestinationStoreForeign cover objects the application makes
// once and hands out through App. Each message names the application as owner rather than a
// factory.
struct DiskScannerForeign
{
    // Q_GADGET lets moc read the QML macros below it. The registration is built from that
    // meta-information, so a wrapper without it registers nothing.
    Q_GADGET
    QML_FOREIGN(DiskScanner)
    QML_NAMED_ELEMENT(DiskScanner)
    QML_UNCREATABLE("The application owns the one disk scanner")
};

// QML_UNCREATABLE still lets a screen declare a typed property such as `required property
// ExternalDriveManager drives`. Only writing `ExternalDriveManager {}` in a QML file fails, and
// this text is the error it shows.
struct ExternalDriveManagerForeign
{
    Q_GADGET
    QML_FOREIGN(ExternalDriveManager)
    QML_NAMED_ELEMENT(ExternalDriveManager)
    QML_UNCREATABLE("The application owns the one drive manager")
};

struct SettingsStoreForeign
{
    Q_GADGET
    QML_FOREIGN(SettingsStore)
    QML_NAMED_ELEMENT(SettingsStore)
    QML_UNCREATABLE("The application owns the one settings store")
};

struct SettingsSaverForeign
{
    Q_GADGET
    QML_FOREIGN(SettingsSaver)
    QML_NAMED_ELEMENT(SettingsSaver)
    QML_UNCREATABLE("The application owns the one settings saver")
};

struct DiskForecastForeign
{
    Q_GADGET
    QML_FOREIGN(DiskForecast)
    QML_NAMED_ELEMENT(DiskForecast)
    QML_UNCREATABLE("The application owns the one forecast")
};

struct NotificationManagerForeign
{
    Q_GADGET
    QML_FOREIGN(NotificationManager)
    QML_NAMED_ELEMENT(NotificationManager)
    QML_UNCREATABLE("The application owns the one notification manager")
};

struct AutoCleanupSchedulerForeign
{
    Q_GADGET
    QML_FOREIGN(AutoCleanupScheduler)
    QML_NAMED_ELEMENT(AutoCleanupScheduler)
    QML_UNCREATABLE("The application owns the one scheduler")
};

struct StorageAutopilotForeign
{
    Q_GADGET
    QML_FOREIGN(StorageAutopilot)
    QML_NAMED_ELEMENT(StorageAutopilot)
    QML_UNCREATABLE("The application owns the one autopilot")
};

struct SystemDataXRayForeign
{
    Q_GADGET
    QML_FOREIGN(SystemDataXRay)
    QML_NAMED_ELEMENT(SystemDataXRay)
    QML_UNCREATABLE("The application owns the one X-Ray")
};

struct DevDeepCleanForeign
{
    Q_GADGET
    QML_FOREIGN(DevDeepClean)
    QML_NAMED_ELEMENT(DevDeepClean)
    QML_UNCREATABLE("The application owns the one developer clean")
};

struct MaintenanceServiceForeign
{
    Q_GADGET
    QML_FOREIGN(MaintenanceService)
    QML_NAMED_ELEMENT(MaintenanceService)
    QML_UNCREATABLE("The application owns the maintenance service")
};

struct SmartScanServiceForeign
{
    Q_GADGET
    QML_FOREIGN(SmartScanService)
    QML_NAMED_ELEMENT(SmartScanService)
    QML_UNCREATABLE("The application owns the one Smart Scan")
};

struct ExternalDestinationStoreForeign
{
    Q_GADGET
    QML_FOREIGN(ExternalDestinationStore)
    QML_NAMED_ELEMENT(ExternalDestinationStore)
    QML_UNCREATABLE("The application owns the one destination store")
};

// From here to OffloadScannerForeign, except the history, each message names the App factory a
// screen calls instead, passing its root as owner, so the error itself shows the right call.
struct CleanupServiceForeign
{
    Q_GADGET
    QML_FOREIGN(CleanupService)
    QML_NAMED_ELEMENT(CleanupService)
    QML_UNCREATABLE("Ask the application: App.newCleanupService(owner)")
};

// The history sits among the factory-made types but has a single instance, reached through
// App.history rather than through a factory call.
struct CleanupHistoryStoreForeign
{
    Q_GADGET
    QML_FOREIGN(CleanupHistoryStore)
    QML_NAMED_ELEMENT(CleanupHistoryStore)
    QML_UNCREATABLE("The history has one instance: App.history")
};

struct AppStorageScannerForeign
{
    Q_GADGET
    QML_FOREIGN(AppStorageScanner)
    QML_NAMED_ELEMENT(AppStorageScanner)
    QML_UNCREATABLE("Ask the application: App.newAppStorageScanner(owner)")
};

struct DuplicateFinderForeign
{
    Q_GADGET
    QML_FOREIGN(DuplicateFinder)
    QML_NAMED_ELEMENT(DuplicateFinder)
    QML_UNCREATABLE("Ask the application: App.newDuplicateFinder(owner)")
};

struct UniversalSearchServiceForeign
{
    Q_GADGET
    QML_FOREIGN(UniversalSearchService)
    QML_NAMED_ELEMENT(UniversalSearchService)
    QML_UNCREATABLE("Ask the application: App.newSearchService(owner)")
};

struct SymlinkInventoryForeign
{
    Q_GADGET
    QML_FOREIGN(SymlinkInventory)
    QML_NAMED_ELEMENT(SymlinkInventory)
    QML_UNCREATABLE("Ask the application: App.newSymlinkInventory(owner)")
};

struct OffloadScannerForeign
{
    Q_GADGET
    QML_FOREIGN(OffloadScanner)
    QML_NAMED_ELEMENT(OffloadScanner)
    QML_UNCREATABLE("Ask the application: App.newOffloadScanner(owner)")
};

// The model wrappers name types that a service builds and exposes. QML needs the name to type a
// property that holds one, but it never builds one itself.
struct SearchResultModelForeign
{
    Q_GADGET
    QML_FOREIGN(SearchResultModel)
    QML_NAMED_ELEMENT(SearchResultModel)
    QML_UNCREATABLE("A search service makes its result model")
};

struct DuplicateGroupModelForeign
{
    Q_GADGET
    QML_FOREIGN(DuplicateGroupModel)
    QML_NAMED_ELEMENT(DuplicateGroupModel)
    QML_UNCREATABLE("A duplicate finder makes its group model")
};

struct GadgetListModelForeign
{
    Q_GADGET
    QML_FOREIGN(GadgetListModel)
    QML_NAMED_ELEMENT(GadgetListModel)
    QML_UNCREATABLE("A service makes its list models")
};

// A screen may keep its own per-item work in one.
struct RowActionStatusForeign
{
    // With neither QML_UNCREATABLE nor QML_ANONYMOUS, this is the one wrapper here whose type a
    // QML file may both name and instantiate.
    Q_GADGET
    QML_FOREIGN(RowActionStatus)
    QML_NAMED_ELEMENT(RowActionStatus)
};

// Every wrapper from here to the end is QML_ANONYMOUS. The type is registered without a name, so
// the engine knows its fields when a service hands one over, while no QML file can declare a
// property or object of that type.
struct CleanupTargetForeign
{
    // The fields QML reads come from the wrapped type's own meta-object, which QML_FOREIGN points
    // at; this gadget only carries the macros.
    Q_GADGET
    QML_FOREIGN(CleanupTarget)
    QML_ANONYMOUS
};

struct CleanupHistoryItemForeign
{
    Q_GADGET
    QML_FOREIGN(CleanupHistoryItem)
    QML_ANONYMOUS
};

struct CleanupHistoryEntryForeign
{
    Q_GADGET
    QML_FOREIGN(CleanupHistoryEntry)
    QML_ANONYMOUS
};

struct CleanupTargetStateForeign
{
    Q_GADGET
    QML_FOREIGN(CleanupTargetState)
    QML_ANONYMOUS
};

struct StorageBreakdownForeign
{
    Q_GADGET
    QML_FOREIGN(StorageBreakdown)
    QML_ANONYMOUS
};

struct DiskItemForeign
{
    Q_GADGET
    QML_FOREIGN(DiskItem)
    QML_ANONYMOUS
};

struct MaintenanceLocalSnapshotForeign
{
    Q_GADGET
    QML_FOREIGN(MaintenanceLocalSnapshot)
    QML_ANONYMOUS
};

struct DiskForecastSampleForeign
{
    Q_GADGET
    QML_FOREIGN(DiskForecastSample)
    QML_ANONYMOUS
};

struct OffloadCandidateForeign
{
    Q_GADGET
    QML_FOREIGN(OffloadCandidate)
    QML_ANONYMOUS
};

struct ExternalDriveForeign
{
    Q_GADGET
    QML_FOREIGN(ExternalDrive)
    QML_ANONYMOUS
};

struct SymlinkRecordForeign
{
    Q_GADGET
    QML_FOREIGN(SymlinkRecord)
    QML_ANONYMOUS
};

struct SmartScanApplyStatusForeign
{
    Q_GADGET
    QML_FOREIGN(SmartScanApplyStatus)
    QML_ANONYMOUS
};

struct SmartScanToastForeign
{
    Q_GADGET
    QML_FOREIGN(SmartScanToast)
    QML_ANONYMOUS
};

struct MoveSuggestionForeign
{
    Q_GADGET
    QML_FOREIGN(MoveSuggestion)
    QML_ANONYMOUS
};

struct RecommendationForeign
{
    Q_GADGET
    QML_FOREIGN(Recommendation)
    QML_ANONYMOUS
};

struct XRaySliceForeign
{
    Q_GADGET
    QML_FOREIGN(XRaySlice)
    QML_ANONYMOUS
};

struct SearchIndexEntryForeign
{
    Q_GADGET
    QML_FOREIGN(SearchIndexEntry)
    QML_ANONYMOUS
};

struct AppStorageLocationForeign
{
    Q_GADGET
    QML_FOREIGN(AppStorageLocation)
    QML_ANONYMOUS
};

struct AppStorageForeign
{
    Q_GADGET
    QML_FOREIGN(AppStorage)
    QML_ANONYMOUS
};

struct DuplicateTrashOutcomeForeign
{
    Q_GADGET
    QML_FOREIGN(DuplicateTrashOutcome)
    QML_ANONYMOUS
};

struct NodeModulesFindingForeign
{
    Q_GADGET
    QML_FOREIGN(NodeModulesFinding)
    QML_ANONYMOUS
};

struct DuplicateGroupForeign
{
    Q_GADGET
    QML_FOREIGN(DuplicateGroup)
    QML_ANONYMOUS
};

struct DockerStatusForeign
{
    Q_GADGET
    QML_FOREIGN(DockerStatus)
    QML_ANONYMOUS
};

// A new lower-layer type that QML reads needs one more wrapper like these. Without a registration,
// qmllint and the QML compiler cannot resolve its properties.
struct SimRuntimeForeign
{
    Q_GADGET
    QML_FOREIGN(SimRuntime)
    QML_ANONYMOUS
};

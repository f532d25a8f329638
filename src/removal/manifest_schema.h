#pragma once

// Every key of the manifest and of the product registry file, as the path
// formats the hive operations take. Macros, not variables, so that the
// compiler keeps checking each format against its arguments.
//
// "root" below means the operation starts at the manifest's root; other keys
// are relative to the section named.

// The manifest's own file name, as the installer leaves it in the tree.
#define MANIFEST_FILE_NAME ".manifest.hive"

// Product settings (values, from root; absent gives null).
#define MANIFEST_PRODUCT "/Product"
#define MANIFEST_INSTALL_DIR "/Product/InstallDir"
#define MANIFEST_BACKUP_DIR "/Product/BackupDir"
#define MANIFEST_LONG_NAME "/Product/LongName"
#define MANIFEST_SERVICE_NAME "/Product/ServiceName"
#define MANIFEST_LOCK_NAME "/Product/LockName"
#define MANIFEST_BASE "/Product/Base"
#define MANIFEST_INSTALL_LOG "/Product/InstallLog"

// The install log used when neither the command line nor the manifest names one.
#define MANIFEST_DEFAULT_INSTALL_LOG "patch.log"

// The section of installed bundles (patches and the base product), from root.
#define MANIFEST_PATCHES "/Patches"

// One bundle in the /Patches section: whole-name mode, with the bundle's name
// (bundle names are always taken literally, "/" included).
#define MANIFEST_BUNDLE "%s"

// A bundle's components (section, relative to the bundle's section).
#define MANIFEST_BUNDLE_USES "Uses"

// The revision a bundle installed of one component, relative to its Uses
// section, with the component's name; read with MANIFEST_USES_DEFAULT.
#define MANIFEST_USES_REVISION "%s"
#define MANIFEST_USES_DEFAULT (-1)

// The bundle's key name under the registry's list of installed programs
// (value, relative to the bundle's section).
#define MANIFEST_BUNDLE_ADD_REMOVE_KEY "AddRemoveKey"

// The section of components, from root.
#define MANIFEST_COMPONENTS "/Components"

// One component, from root, with the component's name (a "/" in it is a path
// separator, as for every component key).
#define MANIFEST_COMPONENT "/Components/%s"

// A component's registered revisions (section, from root), with the component.
#define MANIFEST_COMPONENT_REVISIONS "/Components/%s/Revisions"

// A component's current revision (value, from root), with the component;
// absent means the revision being removed counts as current.
#define MANIFEST_COMPONENT_CURRENT_REVISION "/Components/%s/CurrentRevision"

// One revision, relative to the component's Revisions section, with its number.
#define MANIFEST_REVISION "%d"

// How many bundles use a revision, relative to the Revisions section, with the
// revision's number; read with MANIFEST_REF_COUNT_DEFAULT.
#define MANIFEST_REVISION_REF_COUNT "%d/RefCount"
#define MANIFEST_REF_COUNT_DEFAULT 1

// The files a revision installed (section, from root), with the component and
// the revision's number. Each value is a path, relative to InstallDir unless
// absolute; the entry names mean nothing.
#define MANIFEST_REVISION_FILES "/Components/%s/Revisions/%d/Files"

// A script section of a component (from root), with the component and one of
// the three script section names below, in the order they run.
#define MANIFEST_COMPONENT_SCRIPTS "/Components/%s/%s"
#define MANIFEST_PRE_UNINSTALL "PreUninstall"
#define MANIFEST_UNINSTALL "Uninstall"
#define MANIFEST_POST_UNINSTALL "PostUninstall"

// The name, inside BackupDir, of the backup archive of one component revision,
// with the component and the revision's number.
#define MANIFEST_BACKUP_ARCHIVE "%s-%d.bak"

// The product registry file, in the system directory: each top-level value
// maps a product name to its manifest's path.
#define PRODUCT_REGISTRY_FILE "vkapatches.hive"

// A product's manifest path in the registry file: whole-name mode, from its
// root, with the product name taken literally.
#define PRODUCT_REGISTRY_MANIFEST "%s"

// A stand-in for the loader installers. "client -dir D -mcversion V -loader L
// -noprofile" writes a Fabric-style profile from fabric-profile.json (with
// ${loader} and ${mc} filled in); "--installClient D" installs like Forge:
// it needs D/launcher_profiles.json, copies version.json to the profile named
// by install_profile.json and every maven/ entry of its jar to D/libraries.
// Each run is counted in D/installer-runs.txt.
package fake.installer;

import java.io.InputStream;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.Enumeration;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

public class Main {
  private static String resource(String name) throws Exception {
    try (InputStream in = Main.class.getResourceAsStream("/" + name)) {
      if (in == null) throw new IllegalStateException("missing " + name);
      return new String(in.readAllBytes(), StandardCharsets.UTF_8);
    }
  }

  private static String option(String[] args, String name) {
    for (int i = 0; i + 1 < args.length; i++) if (args[i].equals(name)) return args[i + 1];
    return null;
  }

  private static void count(Path dir, String what) throws Exception {
    Files.write(dir.resolve("installer-runs.txt"), (what + "\n").getBytes(StandardCharsets.UTF_8),
        StandardOpenOption.CREATE, StandardOpenOption.APPEND);
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("client")) {
      Path dir = Paths.get(option(args, "-dir"));
      String mc = option(args, "-mcversion"), loader = option(args, "-loader");
      String id = "fabric-loader-" + loader + "-" + mc;
      String profile = resource("fabric-profile.json").replace("${loader}", loader).replace("${mc}", mc);
      Path target = dir.resolve("versions").resolve(id);
      Files.createDirectories(target);
      Files.write(target.resolve(id + ".json"), profile.getBytes(StandardCharsets.UTF_8));
      count(dir, "fabric " + id);
      System.out.println("Installed " + id);
      return;
    }
    String d = option(args, "--installClient");
    if (d == null) {
      System.err.println("usage: --installClient <dir> | client -dir <dir> -mcversion <v> -loader <v>");
      System.exit(2);
    }
    Path dir = Paths.get(d);
    if (!Files.exists(dir.resolve("launcher_profiles.json"))) {
      System.err.println("There is no minecraft launcher profile in " + dir + ", run the launcher first!");
      System.exit(1);
    }
    Matcher m = Pattern.compile("\"version\"\\s*:\\s*\"([^\"]+)\"").matcher(resource("install_profile.json"));
    if (!m.find()) throw new IllegalStateException("install_profile.json names no version");
    String id = m.group(1);
    Path target = dir.resolve("versions").resolve(id);
    Files.createDirectories(target);
    Files.write(target.resolve(id + ".json"), resource("version.json").getBytes(StandardCharsets.UTF_8));
    URL self = Main.class.getProtectionDomain().getCodeSource().getLocation();
    try (JarFile jar = new JarFile(Paths.get(self.toURI()).toFile())) {
      for (Enumeration<JarEntry> e = jar.entries(); e.hasMoreElements();) {
        JarEntry entry = e.nextElement();
        if (entry.isDirectory() || !entry.getName().startsWith("maven/")) continue;
        Path out = dir.resolve("libraries").resolve(entry.getName().substring(6));
        Files.createDirectories(out.getParent());
        try (InputStream in = jar.getInputStream(entry)) {
          Files.write(out, in.readAllBytes());
        }
      }
    }
    count(dir, "forge " + id);
    System.out.println("Successfully installed client profile " + id);
  }
}

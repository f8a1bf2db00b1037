# Splash pages, one row per edition:
# id|display name|theme|accent 500|accent 400|accent 300|grid 20 px|grid 100 px|border|subtitle (English)|subtitle (French)|right meta text ("" = the logo's bold part)|build label
set(SPLASH_EDITIONS
  "corvane|Corvane|dark|#0F3474|#2D5BA8|#5B85D4|rgba(91, 133, 212, 0.10)|rgba(91, 133, 212, 0.16)|rgba(91, 133, 212, 0.28)|Geochemistry and Isotopic Analysis System|Système de géochimie et d'analyse isotopique|v1.2|Pro Edition"
  "corvane_essential|Corvane Essential|light|#1E3A8A|#2D5BA8|#3B6BC7|rgba(45, 91, 168, 0.12)|rgba(45, 91, 168, 0.18)|rgba(45, 91, 168, 0.30)|Store, manage, share, certify|Stocker, gérer, partager, certifier|Essential|Essential Edition — Free"
  "durmel|Durmel|dark|#A0522D|#B86E45|#D49B7A|rgba(212, 155, 122, 0.09)|rgba(212, 155, 122, 0.15)|rgba(212, 155, 122, 0.28)|Geoprospection and isotopic stratigraphy|Géoprospection et stratigraphie isotopique||Geology Vertical"
  "fenwald|Fenwald|dark|#2C3E50|#465B73|#7A8DA3|rgba(122, 141, 163, 0.09)|rgba(122, 141, 163, 0.15)|rgba(122, 141, 163, 0.28)|Petroleum and environmental geochemistry|Géochimie pétrolière et environnementale||Petroleum and Environmental Vertical"
  "gathrin|Gathrin|dark|#2D5F3F|#4A7E5C|#7DA68A|rgba(125, 166, 138, 0.09)|rgba(125, 166, 138, 0.15)|rgba(125, 166, 138, 0.28)|Origin traceability and regulatory compliance|Traçabilité d'origine et conformité réglementaire||Compliance and Traceability Vertical"
  "halvek|Halvek|dark|#16A085|#3DBFA4|#71D4BD|rgba(113, 212, 189, 0.09)|rgba(113, 212, 189, 0.15)|rgba(113, 212, 189, 0.28)|Real-time isotopic monitoring|Surveillance isotopique temps réel||Continuous Monitoring Vertical"
  "jasmel|Jasmel|dark|#7C1F2E|#9D3242|#C26173|rgba(194, 97, 115, 0.10)|rgba(194, 97, 115, 0.16)|rgba(194, 97, 115, 0.30)|Forensic isotopics and defense traceability|Forensic isotopique et traçabilité défense||Defense and Intelligence Vertical"
)
